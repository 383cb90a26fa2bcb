// The HTTPS server of the payment peers: TLS on a loopback port, HTTP/1.1
// with keep-alive, one thread a connection, the handler called under one
// lock, every request and answer logged as one JSON line (with "ms", the
// peer's monotonic milliseconds when it answered).
#pragma once

#include <json-c/json.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace paysim {

struct Request {
  int conn = 0;  // the TLS connection's number, from 1
  std::string method, path;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  // The first header of that (lower-case) name, "" when absent.
  std::string header(const std::string& name) const;
  bool has(const std::string& name) const;
};

struct Answer {
  int status = 200;
  std::string body;
  bool drop = false;  // the connection is closed without an answer
  std::string note;   // logged beside the answer (what the peer checked)
};

using Handler = std::function<Answer(const Request&)>;

struct Options {
  int port = 0;
  std::string bind = "127.0.0.1";
  std::string cert, key;
  std::string log;  // one JSON line a request ("-": stderr)
  std::string name; // for the ready line
};

// Parses the common options (--port --bind --cert --key --log); the rest go
// back in rest.  false on a bad option.
bool ParseOptions(int argc, char** argv, Options* o, std::vector<std::string>* rest);
// Serves for ever (until SIGTERM): "<name>: ready on ADDR:PORT" on stdout
// once it listens.  1 when it cannot start.
int Serve(const Options& o, Handler handler);

// The non-empty parts of a comma-separated option value, in order.
std::vector<std::string> SplitList(const std::string& s);

// json-c helpers for the handlers.
std::string Str(json_object* o, const char* key, bool* present = nullptr);
// A member of an object as JSON text (e.g. numbers), "" when absent.
std::string Raw(json_object* o, const char* key);

}  // namespace paysim
