// Root of the toolkit's object model and the owning list of objects.
#pragma once

#include "zuTypes.h"

class zuObject {
 public:
  zuObject() = default;
  zuObject(const zuObject&) = delete;
  zuObject& operator=(const zuObject&) = delete;
  virtual ~zuObject() = default;
  virtual const char* GetName() { return nullptr; }
  virtual const char* GetFileName() { return nullptr; }
  // Bytes the object accounts for in the resource cache's budget.
  virtual int GetSize() { return 4; }
};

// Singly linked list that owns its objects.  The cursor makes walking cheap:
// GetNext of the object just returned takes one step.
class zuChain {
 public:
  struct Node {
    zuObject* object;
    Node* next;
  };

  zuChain() = default;
  zuChain(const zuChain&) = delete;
  zuChain& operator=(const zuChain&) = delete;
  ~zuChain();

  int Add(zuObject* obj);       // position of the new node, -2 without memory
  int Insert(zuObject* obj);    // 0, -2 without memory
  int Unlink(zuObject* obj);    // 0, -1 when absent
  int Del(zuObject* obj);       // as Unlink, then destroys obj
  void Clear();
  zuObject* GetFirst();
  zuObject* GetNext(zuObject* obj);
  int GetNumOf(zuObject* obj);  // 0xFFFF when absent
  zuObject* GetByNum(unsigned short n);
  zuObject* GetByName(const char* name);
  int GetSize();
  unsigned short GetCount() const { return count; }

 private:
  // Takes obj's node out of the chain (current moves to the node before it);
  // null when obj is not in the chain.
  Node* detach(zuObject* obj);

  Node* first = nullptr;
  Node* current = nullptr;
  unsigned short count = 0;
};
