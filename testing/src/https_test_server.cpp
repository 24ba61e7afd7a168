#include "velk/testing/https_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace velk::testing {

namespace {

// Takes the oldest entry off OpenSSL's error queue. With an empty queue the text after the colon
// stays empty.
std::string openssl_error(std::string_view what) {
  const unsigned long code = ERR_get_error();
  char text[256] = {};
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  return fmt::format("{}: {}", what, text);
}

bool add_extension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  if (ext == nullptr) return false;
  // X509_add_ext stores its own copy (-1 appends it at the end), so the extension is freed here
  // whether or not it was added.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `key`, signed by `issuer_key` (the authority's, or its own
// when `issuer` is null).
X509* make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key) {
  X509* cert = X509_new();
  if (cert == nullptr) return nullptr;
  // The field counts from zero: 2 means X.509 version 3, which extensions need.
  X509_set_version(cert, 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit so that the eight bytes stay a positive number when encoded as a signed
  // ASN.1 integer.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Starts an hour in the past, so a slightly slow clock still accepts the certificate; it ends 30
  // days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * 30);
  // The key has to be in place before the extensions are made, because the "hash" subject key
  // identifier below is computed from it.
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  // A self-signed certificate copies its own subject as issuer, so the CN must have been added by
  // now.
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
  bool ok = true;
  if (issuer == nullptr) {
    ok &= add_extension(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    ok &= add_extension(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    ok &= add_extension(cert, &ctx, NID_subject_key_identifier, "hash");
  } else {
    ok &= add_extension(cert, &ctx, NID_basic_constraints, "critical,CA:FALSE");
    ok &= add_extension(cert, &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    ok &= add_extension(cert, &ctx, NID_ext_key_usage, "serverAuth");
    // Clients that connect by address match it against an IP entry here rather than against the
    // CN; base_url() must therefore keep using 127.0.0.1.
    ok &= add_extension(cert, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    // Copies the issuer's subject key identifier, which the authority's certificate gets in the
    // branch above.
    ok &= add_extension(cert, &ctx, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last since the signature covers all fields and extensions; a change after it
  // would make the certificate invalid.
  if (!ok || X509_sign(cert, issuer_key, EVP_sha256()) == 0) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

std::string reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Turns "%41" into "A" and copies an escape that is cut short or not hexadecimal as it stands:
// "100%" and "%zz" come out unchanged.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string hex(text.substr(i + 1, 2));
      char* end = nullptr;
      const long value = std::strtol(hex.c_str(), &end, 16);
      if (hex.size() == 2 && end == hex.c_str() + 2) {
        out += static_cast<char>(value);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    // SSL_write takes its length as an int, so large bodies go out in pieces of at most 1 MiB.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    const int n = SSL_write(ssl, bytes.data(), chunk);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// Removes the proxy settings in both spellings, so that clients which honour them connect straight
// to the local server. It changes the environment of the whole process, so call it before other
// threads read the environment.
void clear_proxy_environment() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);
  }
}

// Owns the OpenSSL objects. The context holds its own references to the server certificate and
// key, so the order of the frees does not matter, and a partly filled Tls is released correctly
// because the free functions accept null.
struct HttpsTestServer::Tls {
  SSL_CTX* ctx = nullptr;
  EVP_PKEY* ca_key = nullptr;
  EVP_PKEY* server_key = nullptr;
  X509* ca = nullptr;
  X509* server = nullptr;
  ~Tls() {
    if (ctx != nullptr) SSL_CTX_free(ctx);
    X509_free(ca);
    X509_free(server);
    EVP_PKEY_free(ca_key);
    EVP_PKEY_free(server_key);
  }
};

HttpsTestServer::HttpsTestServer(std::filesystem::path folder) : tls_(std::make_unique<Tls>()), folder_(std::move(folder)) {
  // A client that hangs up mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  std::string tmpl = (std::filesystem::temp_directory_path() / "velk-https-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    error_ = "cannot make a temporary folder";
    return;
  }
  // mkdtemp has replaced the X's in place, so tmpl now holds the real folder name.
  temp_dir_ = tmpl;
  trust_file_ = temp_dir_ / "ca.pem";

  tls_->ca_key = EVP_EC_gen("P-256");
  tls_->server_key = EVP_EC_gen("P-256");
  if (tls_->ca_key == nullptr || tls_->server_key == nullptr) {
    error_ = openssl_error("key generation");
    return;
  }
  tls_->ca = make_certificate(tls_->ca_key, "velk test authority", nullptr, tls_->ca_key);
  if (tls_->ca != nullptr) tls_->server = make_certificate(tls_->server_key, "127.0.0.1", tls_->ca, tls_->ca_key);
  if (tls_->ca == nullptr || tls_->server == nullptr) {
    error_ = openssl_error("certificate");
    return;
  }
  FILE* pem = std::fopen(trust_file_.c_str(), "wb");
  if (pem == nullptr || PEM_write_X509(pem, tls_->ca) != 1) {
    if (pem != nullptr) std::fclose(pem);
    error_ = "cannot write the trust file";
    return;
  }
  std::fclose(pem);

  tls_->ctx = SSL_CTX_new(TLS_server_method());
  if (tls_->ctx == nullptr || SSL_CTX_use_certificate(tls_->ctx, tls_->server) != 1 ||
      SSL_CTX_use_PrivateKey(tls_->ctx, tls_->server_key) != 1) {
    error_ = openssl_error("TLS context");
    return;
  }

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = "socket";
    return;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, so several servers can run side by side; getsockname
  // below reads the choice back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    error_ = "cannot listen on 127.0.0.1";
    return;
  }
  port_ = ntohs(addr.sin_port);
  // Set before the thread starts, because accept_loop() reads it at once.
  listen_fd_ = fd;
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsTestServer::~HttpsTestServer() {
  // The flag goes first: shutting down the listener makes accept4 fail, and accept_loop() must
  // then see that this is the end. Likewise the shutdown of open connections wakes threads blocked
  // in a read. The lock is released before the joins, as each connection thread needs it to
  // finish.
  stopping_ = true;
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // No new connection thread starts once the acceptor has ended.
  for (std::thread& t : threads_) t.join();
  // Closed only after the joins, so that no thread can use the number once the system may have
  // given it to something else.
  if (listen_fd_ >= 0) ::close(listen_fd_);
  std::error_code ec;
  if (!temp_dir_.empty()) std::filesystem::remove_all(temp_dir_, ec);
}

std::string HttpsTestServer::base_url() const { return fmt::format("https://127.0.0.1:{}/", port_); }

void HttpsTestServer::set_folder(std::filesystem::path folder) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
}

void HttpsTestServer::set_base_placeholder(std::string placeholder) {
  std::lock_guard lock(mutex_);
  placeholder_ = std::move(placeholder);
}

void HttpsTestServer::set_route(const std::string& path, HttpsRoute route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

void HttpsTestServer::clear_routes() {
  std::lock_guard lock(mutex_);
  routes_.clear();
}

void HttpsTestServer::set_on_request(std::function<void(const HttpsLogEntry&)> callback) {
  std::lock_guard lock(mutex_);
  on_request_ = std::move(callback);
}

std::vector<HttpsLogEntry> HttpsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Compares the whole request target, query included: "/a?x=1" is not counted for "/a".
std::size_t HttpsTestServer::count_requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const HttpsLogEntry& e : log_) n += e.path == path ? 1 : 0;
  return n;
}

// Resets the connection and handshake counters along with the log.
void HttpsTestServer::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
  connections_ = 0;
  handshakes_ = 0;
}

void HttpsTestServer::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Counted before the TLS handshake, while handshakes_ grows only after a successful one; a
    // client that rejects the certificate raises just this one.
    ++connections_;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

// A route wins over the folder and is matched against the raw target, with its query and escapes.
// Settings are copied under the lock, so the file is read without holding up other connections.
HttpsRoute HttpsTestServer::answer(const std::string& path) {
  std::filesystem::path folder;
  std::string placeholder;
  {
    std::lock_guard lock(mutex_);
    if (auto it = routes_.find(path); it != routes_.end()) return it->second;
    folder = folder_;
    placeholder = placeholder_;
  }
  HttpsRoute route;
  route.status = 404;
  route.body = "not found\n";
  if (folder.empty()) return route;
  // The query is cut before decoding, so an encoded question mark stays part of the file name:
  // "/a%20b.js?x=1" gives "a b.js".
  std::string local = percent_decode(path.substr(0, path.find('?')));
  while (!local.empty() && local.front() == '/') local.erase(0, 1);
  std::stringstream parts(local);
  for (std::string part; std::getline(parts, part, '/');) {
    // Runs on the decoded text, so "%2e%2e" is refused like "..", which keeps the joined path from
    // climbing out of the folder by name.
    if (part == ".." || part == ".") return route;
  }
  const std::filesystem::path file = folder / local;
  std::error_code ec;
  if (local.empty() || !std::filesystem::is_regular_file(file, ec)) return route;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  route.status = 200;
  route.body = content.str();
  if (!placeholder.empty() && file.filename() == "repo.js") {
    const std::string base = base_url();
    // Goes on behind each inserted address, so a placeholder that occurs within the address itself
    // cannot make the loop endless.
    for (std::size_t at = route.body.find(placeholder); at != std::string::npos;
         at = route.body.find(placeholder, at + base.size())) {
      route.body.replace(at, placeholder.size(), base);
    }
  }
  return route;
}

void HttpsTestServer::serve(int fd) {
  SSL* ssl = SSL_new(tls_->ctx);
  const auto finish = [&] {
    if (ssl != nullptr) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    // Removal and close happen under one lock; otherwise the destructor could shut down a number
    // already reused for another descriptor.
    std::lock_guard lock(mutex_);
    std::erase(open_fds_, fd);
    ::close(fd);
  };
  if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
    if (ssl != nullptr) {
      SSL_free(ssl);
      // Nulled so that finish() skips SSL_shutdown, which must not be called after a failed
      // handshake.
      ssl = nullptr;
    }
    finish();
    return;
  }
  ++handshakes_;
  std::string pending;
  char buffer[16384];
  while (!stopping_) {
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      // Checked before each read, so an unfinished head can reach 65536 + 16384 = 81920 bytes
      // before the connection is dropped.
      if (pending.size() > 65536) {
        finish();
        return;
      }
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) {
        finish();
        return;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = pending.substr(0, end);
    // Bytes behind the blank line stay in pending as the start of the next request on this
    // connection.
    pending.erase(0, end + 4);
    const std::string request_line = head.substr(0, head.find("\r\n"));
    const std::size_t sp1 = request_line.find(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the method is "GET" and the path the 2
    // characters from 4.
    const std::size_t sp2 = request_line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) {
      finish();
      return;
    }
    HttpsLogEntry entry;
    entry.method = request_line.substr(0, sp1);
    entry.path = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    entry.at = std::chrono::steady_clock::now();
    for (std::size_t at = request_line.size() + 2; at < head.size();) {
      const std::size_t eol = std::min(head.find("\r\n", at), head.size());
      const std::string line = head.substr(at, eol - at);
      if (const std::size_t colon = line.find(':'); colon != std::string::npos)
        entry.headers.emplace_back(line.substr(0, colon), line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos ? line.size() : line.find_first_not_of(' ', colon + 1)));
      at = eol + 2;
    }
    const HttpsRoute route = answer(entry.path);
    entry.status = route.status;
    std::function<void(const HttpsLogEntry&)> callback;
    {
      std::lock_guard lock(mutex_);
      // Logged before the delay and the reply, so a client that has its answer finds the request
      // in requests().
      log_.push_back(entry);
      callback = on_request_;
    }
    for (auto waited = std::chrono::milliseconds(0); waited < route.delay && !stopping_;) {
      // Sleeps in slices of at most 10 ms (25 ms is 10, 10 and 5), so a long delay does not hold
      // up the destructor.
      const auto step = std::min(route.delay - waited, std::chrono::milliseconds(10));
      std::this_thread::sleep_for(step);
      waited += step;
    }
    const bool closes = route.no_length || route.cut_after.has_value();
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", route.status, reason_phrase(route.status));
    // Gives the full body size even when cut_after shortens what is sent: a body of 100 cut at 40
    // announces 100, sends 40 and closes, which the client sees as a broken transfer.
    if (!route.no_length) out += fmt::format("Content-Length: {}\r\n", route.body.size());
    if (closes) out += "Connection: close\r\n";
    for (const auto& [name, value] : route.headers) out += fmt::format("{}: {}\r\n", name, value);
    out += "\r\n";
    const std::string_view body = route.cut_after ? std::string_view(route.body).substr(0, *route.cut_after)
                                                  : std::string_view(route.body);
    const bool sent = write_all(ssl, out) && (entry.method == "HEAD" || write_all(ssl, body));
    // Called without the lock, so the callback may use the server's own methods. It runs on the
    // connection's thread, even when sending failed.
    if (callback) callback(entry);
    if (!sent || closes) {
      finish();
      return;
    }
  }
  finish();
}

}  // namespace velk::testing
