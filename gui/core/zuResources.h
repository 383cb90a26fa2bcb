// The resource cache: every screen that names the same image file shares one
// loaded copy, within a budget of accounted bytes.
#pragma once

#include "zuObject.h"

class zuResources {
 public:
  zuResources();
  explicit zuResources(int budget);
  zuResources(const zuResources&) = delete;
  zuResources& operator=(const zuResources&) = delete;
  // Deletes every cached object.
  virtual ~zuResources();

  // First cached object whose file name equals `name` (case matters).
  virtual zuObject* Search(const char* name);
  // Admits an object with a file name while the budget allows; a refused
  // object stays with the caller.
  virtual void Add(zuObject* obj);
  // Removes and deletes a cached object.
  virtual void Del(zuObject* obj);

  int GetBudget() const { return budget; }
  // Accounted size of the whole cache (the chain with its members).
  int GetSize() { return chain ? chain->GetSize() : 0; }
  int GetCount() const { return chain ? chain->GetCount() : 0; }

 private:
  zuChain* chain = nullptr;
  int budget = 0;  // 0: no bound
};
