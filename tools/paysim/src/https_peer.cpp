// The HTTPS server of the payment peers.
#include "https_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace paysim {

// Accepts TLS connections, reads HTTP/1.1 requests from them and sends back what a handler
// answers. Serve loads the certificate, listens and starts a detached thread for each accepted
// socket; serveConnection then loops over readRequest, the handler and the reply until a read or
// write fails or the answer asks for a drop. The threads share the log stream and g_lock, which is
// held while the handler runs, so a handler may keep its state in plain globals. ParseOptions,
// SplitList, Str and Raw are helpers for a simulator's main and handler.
std::string Request::header(const std::string& name) const {
  for (const auto& h : headers)
    if (h.first == name) return h.second;
  return {};
}

bool Request::has(const std::string& name) const {
  for (const auto& h : headers)
    if (h.first == name) return true;
  return false;
}

std::string Str(json_object* o, const char* key, bool* present) {
  json_object* v = nullptr;
  // A member of another type counts as absent, so a number under key gives "" and present false.
  // The flag is the way to tell that from a member that really is an empty string.
  bool ok = o != nullptr && json_object_object_get_ex(o, key, &v) && json_object_is_type(v, json_type_string);
  if (present != nullptr) *present = ok;
  return ok ? json_object_get_string(v) : "";
}

std::string Raw(json_object* o, const char* key) {
  json_object* v = nullptr;
  if (o == nullptr || !json_object_object_get_ex(o, key, &v)) return {};
  return json_object_to_json_string_ext(v, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
}

std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  size_t p = 0;
  // An empty part is skipped: "a,,b" gives "a" and "b", and an empty s gives no parts. After the
  // last part p becomes s.size() + 1, which ends the loop.
  while (p <= s.size()) {
    size_t c = s.find(',', p);
    if (c == std::string::npos) c = s.size();
    if (c > p) out.push_back(s.substr(p, c - p));
    p = c + 1;
  }
  return out;
}

bool ParseOptions(int argc, char** argv, Options* o, std::vector<std::string>* rest) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument as the value and moves i onto it, so the loop does not read it
    // again as an option.
    auto next = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--port") {
      if (!next(&v)) return false;
      o->port = atoi(v.c_str());
    } else if (a == "--bind") {
      if (!next(&o->bind)) return false;
    } else if (a == "--cert") {
      if (!next(&o->cert)) return false;
    } else if (a == "--key") {
      if (!next(&o->key)) return false;
    } else if (a == "--log") {
      if (!next(&o->log)) return false;
    } else {
      rest->push_back(a);
    }
  }
  // atoi gives 0 for text that is no number, so such a port fails here too.
  return o->port > 0 && !o->cert.empty() && !o->key.empty();
}

namespace {

// Guards g_log and the handler's state across the connection threads.
std::mutex g_lock;
FILE* g_log = nullptr;
std::atomic<int> g_conns{0};

// Called with g_lock held, which keeps the lines of different threads apart.
void logLine(json_object* line) {
  const char* text = json_object_to_json_string_ext(line, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
  if (g_log != nullptr) {
    fprintf(g_log, "%s\n", text);
    fflush(g_log);
  }
}

// Reads until the header's end, then the body of its Content-Length.
bool readRequest(SSL* ssl, std::string* buf, Request* r) {
  // buf outlives the call: bytes read past this request's body stay in it and begin the next one.
  // On false the caller closes the connection without an answer.
  size_t end;
  char chunk[4096];
  while ((end = buf->find("\r\n\r\n")) == std::string::npos) {
    if (buf->size() > 65536) return false;
    int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    buf->append(chunk, (size_t)n);
  }
  std::string head = buf->substr(0, end);
  buf->erase(0, end + 4);
  size_t lineEnd = head.find("\r\n");
  std::string first = head.substr(0, lineEnd);
  // The path lies between the first and the last space: in "POST /a HTTP/1.1" they are at 4 and 7,
  // so 2 characters from 5 are taken. With one space or none the line is refused.
  size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  r->method = first.substr(0, sp1);
  r->path = first.substr(sp1 + 1, sp2 - sp1 - 1);
  // r is reused for the whole connection, so the previous request's headers must go first.
  r->headers.clear();
  size_t length = 0;
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    pos = e + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    for (char& c : name) c = (char)tolower((unsigned char)c);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (name == "content-length") length = strtoul(value.c_str(), nullptr, 10);
    r->headers.emplace_back(name, value);
  }
  // A body of exactly 1048576 bytes still passes; a longer one ends the connection before the rest
  // is read.
  if (length > (1u << 20)) return false;
  // Part of the body may have come with the header, so reading goes on just until buf holds length
  // bytes.
  while (buf->size() < length) {
    int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    buf->append(chunk, (size_t)n);
  }
  r->body = buf->substr(0, length);
  buf->erase(0, length);
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

void serveConnection(SSL_CTX* ctx, int fd, const Handler* handler) {
  int conn = ++g_conns;
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  {
    std::lock_guard<std::mutex> l(g_lock);
    json_object* line = json_object_new_object();
    json_object_object_add(line, "event", json_object_new_string("connect"));
    json_object_object_add(line, "conn", json_object_new_int(conn));
    logLine(line);
    json_object_put(line);
  }
  if (SSL_accept(ssl) == 1) {
    std::string buf;
    Request r;
    r.conn = conn;
    while (readRequest(ssl, &buf, &r)) {
      Answer a;
      {
        std::lock_guard<std::mutex> l(g_lock);
        a = (*handler)(r);
        json_object* line = json_object_new_object();
        json_object_object_add(line, "event", json_object_new_string("request"));
        json_object_object_add(line, "conn", json_object_new_int(conn));
        json_object_object_add(line, "method", json_object_new_string(r.method.c_str()));
        json_object_object_add(line, "path", json_object_new_string(r.path.c_str()));
        json_object* hs = json_object_new_object();
        // A repeated name keeps its first value, the one header() returns too.
        for (const auto& h : r.headers)
          if (!json_object_object_get_ex(hs, h.first.c_str(), nullptr))
            json_object_object_add(hs, h.first.c_str(), json_object_new_string(h.second.c_str()));
        json_object_object_add(line, "headers", hs);
        json_object_object_add(line, "body", json_object_new_string(r.body.c_str()));
        // Status 0 marks a request that got no answer.
        json_object_object_add(line, "status", json_object_new_int(a.drop ? 0 : a.status));
        json_object_object_add(line, "answer", json_object_new_string(a.body.c_str()));
        json_object_object_add(line, "note", json_object_new_string(a.note.c_str()));
        struct timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // 12 s and 345678901 ns give 12345.
        json_object_object_add(line, "ms", json_object_new_int64((int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000));
        logLine(line);
        json_object_put(line);
      }
      if (a.drop) break;
      // The connection stays open after the answer, so the client needs Content-Length, the body's
      // size in bytes, to know where it ends.
      std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) +
                        "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                        std::to_string(a.body.size()) + "\r\n\r\n" + a.body;
      if (SSL_write(ssl, out.data(), (int)out.size()) <= 0) break;
    }
  }
  SSL_free(ssl);
  // SSL_set_fd leaves the socket to its caller, so SSL_free does not close it.
  close(fd);
}

}  // namespace

int Serve(const Options& o, Handler handler) {
  // Writing to a connection the client has closed would otherwise end the whole process; now the
  // write fails and just that connection ends.
  signal(SIGPIPE, SIG_IGN);
  if (!o.log.empty()) g_log = o.log == "-" ? stderr : fopen(o.log.c_str(), "a");
  if (!o.log.empty() && g_log == nullptr) {
    fprintf(stderr, "%s: cannot open the log %s\n", o.name.c_str(), o.log.c_str());
    return 1;
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, o.cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, o.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    fprintf(stderr, "%s: cannot load the certificate %s and key %s\n", o.name.c_str(), o.cert.c_str(), o.key.c_str());
    ERR_print_errors_fp(stderr);
    return 1;
  }
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)o.port);
  if (inet_pton(AF_INET, o.bind.c_str(), &a.sin_addr) != 1 || bind(s, (sockaddr*)&a, sizeof a) != 0 ||
      listen(s, 16) != 0) {
    fprintf(stderr, "%s: cannot listen on %s:%d: %s\n", o.name.c_str(), o.bind.c_str(), o.port, strerror(errno));
    return 1;
  }
  printf("%s: ready on %s:%d\n", o.name.c_str(), o.bind.c_str(), o.port);
  // stdout is buffered when it is a pipe, so without the flush a program waiting for the ready
  // line would not see it.
  fflush(stdout);
  for (;;) {
    int fd = accept(s, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    std::thread(serveConnection, ctx, fd, &handler).detach();
  }
}

}  // namespace paysim
