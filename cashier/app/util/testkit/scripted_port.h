// A scripted fiscal port for tests of GUI-free code: each command code gets
// an answer (data fields from field 5 on, or a main error); every command,
// print-parameter transfer and box is recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "KxService.h"
#include "command_port.h"

namespace cfntest {

// An answer frame of the protocol for code with its data fields.
std::string MakeAnswer(int code, int main_error, const std::vector<std::string>& data);
// The fields of a command frame after its header (what the builder put in).
std::vector<std::string> CommandFields(const std::string& frame);

class ScriptedPort : public CommandPort {
 public:
  struct Sent {
    int code;
    std::vector<std::string> fields;
    unsigned timeout_ms;
    bool with_ui;
  };
  std::map<int, std::vector<std::string>> answers;  // code -> data fields
  std::map<int, int> errors;                        // code -> main error (or client code < 0)
  std::vector<Sent> sent;
  std::vector<KX_PRN_PARAM> params;
  std::vector<unsigned> param_timeouts;
  std::vector<std::string> notes;  // "title|text|style"
  unsigned build = 0;
  int param_result = 0;

  int Run(KxCommand& cmd, unsigned timeout_ms, bool with_ui) override;
  int PrintParam(const KX_PRN_PARAM& param, unsigned timeout_ms) override;
  unsigned FirmwareBuild() override { return build; }
  void Notify(const char* title, const char* text, int style) override;
  // Codes in the order sent.
  std::vector<int> Codes() const;
};

}  // namespace cfntest
