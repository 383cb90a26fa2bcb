// The resource cache.
#include "zuResources.h"

#include <string.h>

#include <new>

// Keeps objects with file names in one owned chain: Search walks it from the front, Add appends
// within the budget and Del destroys. The chain is allocated without throwing, so these operations
// test it for null.
zuResources::zuResources() : chain(new (std::nothrow) zuChain()), budget(0) {}

zuResources::zuResources(int b) : chain(new (std::nothrow) zuChain()), budget(b) {}

zuResources::~zuResources() { delete chain; }

zuObject* zuResources::Search(const char* name) {
  if (name == nullptr || chain == nullptr) return nullptr;
  for (zuObject* o = chain->GetFirst(); o != nullptr; o = chain->GetNext(o)) {
    const char* fn = o->GetFileName();
    if (fn != nullptr && strcmp(fn, name) == 0) return o;
  }
  return nullptr;
}

void zuResources::Add(zuObject* obj) {
  if (chain == nullptr || obj == nullptr) return;
  if (obj->GetFileName() == nullptr) return;
  if (budget != 0) {
    // Counted wide: a total past the 32-bit range is simply over budget.
    long long total = (long long)chain->GetSize() + (long long)obj->GetSize();
    // Reaching the budget exactly is allowed: with a budget of 1000 a total of 1000 enters, 1001
    // does not.
    if (total > budget) return;
  }
  chain->Add(obj);
}

void zuResources::Del(zuObject* obj) {
  if (chain == nullptr || obj == nullptr) return;
  chain->Del(obj);
}
