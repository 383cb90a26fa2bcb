// The owning list of the object model.
#include <string.h>

#include <new>

#include "zuObject.h"

// A singly linked list that owns its objects: Del and Clear destroy them, while Unlink leaves the
// object to the caller. Adding, removing and most lookups share the cursor current, which lets
// GetNext go on from where it stands instead of searching from the head. Removal moves the cursor
// to a node still in the list, or to null when none is left.
zuChain::~zuChain() { Clear(); }

int zuChain::Add(zuObject* obj) {
  Node* node = new (std::nothrow) Node{obj, nullptr};
  // The object was not taken over and stays with the caller.
  if (node == nullptr) return -2;
  int position = count;
  if (first == nullptr) {
    first = node;
    current = node;
  } else {
    Node* last = current != nullptr ? current : first;
    while (last->next != nullptr) last = last->next;
    last->next = node;
    // Left one node short of the end, so an Add that follows directly has a single link to walk.
    current = last;
  }
  ++count;
  return position;
}

int zuChain::Insert(zuObject* obj) {
  Node* node = new (std::nothrow) Node{obj, first};
  if (node == nullptr) return -2;
  first = node;
  current = node;
  ++count;
  return 0;
}

zuChain::Node* zuChain::detach(zuObject* obj) {
  Node* before = nullptr;
  for (Node* n = first; n != nullptr; before = n, n = n->next) {
    if (n->object != obj) continue;
    if (before == nullptr) {
      first = n->next;
      current = first;
    } else {
      before->next = n->next;
      current = before;
    }
    --count;
    return n;
  }
  return nullptr;
}

int zuChain::Unlink(zuObject* obj) {
  Node* n = detach(obj);
  if (n == nullptr) return -1;
  delete n;
  return 0;
}

int zuChain::Del(zuObject* obj) {
  Node* n = detach(obj);
  if (n == nullptr) return -1;
  delete obj;  // the node goes after the object's destructor has run
  delete n;
  return 0;
}

void zuChain::Clear() {
  Node* n = first;
  // The chain is emptied first, so an object's destructor that looks at it finds no node about to
  // be freed.
  first = nullptr;
  current = nullptr;
  count = 0;
  while (n != nullptr) {
    Node* next = n->next;
    delete n->object;
    delete n;
    n = next;
  }
}

zuObject* zuChain::GetFirst() {
  current = first;
  return first != nullptr ? first->object : nullptr;
}

zuObject* zuChain::GetNext(zuObject* obj) {
  // The cursor also tells duplicates apart: walking A, B, A, the second A ends the walk instead of
  // leading back to B.
  if (current == nullptr || current->object != obj) {
    current = first;
    while (current != nullptr && current->object != obj) current = current->next;
    if (current == nullptr) return nullptr;
  }
  current = current->next;
  return current != nullptr ? current->object : nullptr;
}

int zuChain::GetNumOf(zuObject* obj) {
  int i = 0;
  for (current = first; current != nullptr; current = current->next, ++i)
    if (current->object == obj) return i;
  // A miss leaves current null, and Add then starts from first.
  return 0xFFFF;
}

zuObject* zuChain::GetByNum(unsigned short n) {
  if (n >= count) return nullptr;
  current = first;
  for (unsigned short i = 0; i < n && current != nullptr; ++i) current = current->next;
  return current != nullptr ? current->object : nullptr;
}

zuObject* zuChain::GetByName(const char* name) {
  if (name == nullptr) return nullptr;
  for (Node* n = first; n != nullptr; n = n->next) {
    const char* own = n->object != nullptr ? n->object->GetName() : nullptr;
    if (own != nullptr && strcmp(own, name) == 0) {
      current = n;
      return n->object;
    }
  }
  return nullptr;
}

int zuChain::GetSize() {
  int size = 12;
  // Objects of sizes 20 and 30 give 12 + 28 + 38 = 78.
  for (Node* n = first; n != nullptr; n = n->next) size += 8 + (n->object != nullptr ? n->object->GetSize() : 0);
  return size;
}
