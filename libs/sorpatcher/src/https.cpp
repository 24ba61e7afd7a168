/*
 * Runs blocking HTTPS GET requests through a libcurl that is opened at run time. A request enters
 * HttpsClient::get, passes the URL checks and the client's one-time start, and then runs on the
 * calling thread's own transfer handle. While it runs, curl calls the header, body and progress
 * callbacks, which share one Transfer; get reads its flags afterwards to turn curl's general error
 * code into a precise message. Connections, DNS answers and TLS sessions belong to the client and
 * are guarded by its mutexes. The function table may be used only after load_curl has succeeded,
 * which Shared::start settles before a handle is made.
 */
#include "velk/sorpatcher/https.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <array>
#include <cctype>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "velk/base/library.hpp"

namespace velk::sorpatcher {

namespace {

// libcurl (with the TLS, name and proxy libraries it loads) is opened on the
// first request, not at the program's start: a session that never asks for
// anything over HTTPS never loads it. Its soname is that of the API the
// client is compiled against.
constexpr const char* CURL_LIBRARY = "libcurl.so.4";

// The pointer types are taken with decltype from the curl header, so each call is checked against
// the real prototype. decltype does not evaluate its operand, so naming the functions here creates
// no link-time need for libcurl.
struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_share_cleanup) share_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// Looks up one function and writes error only on failure, so a chain of calls joined by && leaves
// the name of the first function that was not found.
template <typename F>
bool bind(void* library, const char* name, F& function, std::string& error) {
  if (base::find_function(library, name, function)) return true;
  error = fmt::format("{} has no {}", CURL_LIBRARY, name);
  return false;
}

// Opens libcurl once (never closed) and initialises it; the failure's text
// when it is missing or lacks a function.
Expected<const CurlApi*, std::string> load_curl() {
  // Initialising a local static is thread-safe: threads that arrive together wait for one load.
  // The result is kept whether good or bad, so a failed load is not tried again in this process.
  static const Expected<const CurlApi*, std::string> loaded = []() -> Expected<const CurlApi*, std::string> {
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a transfer;
    // RTLD_LOCAL keeps the library's symbols out of the lookup of other libraries.
    void* library = dlopen(CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      return fail(fmt::format("the HTTPS library does not load: {}", why ? why : CURL_LIBRARY));
    }
    // Static, because the returned pointer must outlive this lambda.
    static CurlApi api{};
    std::string error;
    const bool bound = bind(library, "curl_global_init", api.global_init, error) &&
                       bind(library, "curl_easy_init", api.easy_init, error) &&
                       bind(library, "curl_easy_cleanup", api.easy_cleanup, error) &&
                       bind(library, "curl_easy_reset", api.easy_reset, error) &&
                       bind(library, "curl_easy_setopt", api.easy_setopt, error) &&
                       bind(library, "curl_easy_perform", api.easy_perform, error) &&
                       bind(library, "curl_easy_getinfo", api.easy_getinfo, error) &&
                       bind(library, "curl_easy_strerror", api.easy_strerror, error) &&
                       bind(library, "curl_share_init", api.share_init, error) &&
                       bind(library, "curl_share_setopt", api.share_setopt, error) &&
                       bind(library, "curl_share_cleanup", api.share_cleanup, error) &&
                       bind(library, "curl_slist_append", api.slist_append, error) &&
                       bind(library, "curl_slist_free_all", api.slist_free_all, error);
    if (!bound) return fail(std::move(error));
    // Global initialisation must come before any handle or share is created; inside the static's
    // initialiser it also runs only once.
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail(std::string("the HTTPS library does not start"));
    return &api;
  }();
  return loaded;
}

// The library once loaded (only after load_curl succeeded).
const CurlApi& curl() { return **load_curl(); }

// Each thread keeps one transfer handle for all its requests; it is attached
// to a client's share only while one of that client's requests runs.
struct ThreadHandle {
  // Created on a thread's first request and cleaned up when that thread ends. The pointer stays
  // null if curl cannot make a handle, which get checks for.
  CURL* easy = nullptr;
  ThreadHandle() : easy(curl().easy_init()) {}
  ~ThreadHandle() {
    if (easy != nullptr) curl().easy_cleanup(easy);
  }
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;
};

CURL* thread_handle() {
  thread_local ThreadHandle handle;
  return handle.easy;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim_line(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The state of one request, living on the stack of get and handed to the callbacks as their user
// pointer. Each callback that ends the transfer sets its own flag first, since curl reports only
// that a callback stopped it.
struct Transfer {
  const HttpsRequest* request = nullptr;
  CURL* easy = nullptr;
  HttpsResponse response;
  std::chrono::steady_clock::time_point start;
  bool any_header = false;      // some response header line has arrived
  // Also decides the form of a later error: once this is set, get no longer wraps the text in "GET
  // <url>".
  bool final_headers = false;   // the final response's header block is complete
  long error_status = 0;        // the final response's status, 400 to 599
  bool cap_exceeded = false;
  bool sink_refused = false;
  bool cancelled = false;
  bool header_timeout = false;
  std::size_t received = 0;
};

// Receives one header line per call, for interim and redirect responses as well as the final one.
// Returning a number other than n makes curl end the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  t->any_header = true;
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();  // a new response: an interim or redirected one came before
    return n;
  }
  const std::string_view body = trim_line(line);
  // A blank line closes a header block. Blocks that another response will follow return early: a
  // 1xx, or a 3xx with a location. A 301 with a location is therefore passed over, while a 304
  // without one is taken as final.
  if (body.empty()) {
    long code = 0;
    curl().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    bool has_location = false;
    // Names were lowercased when stored, so this finds "Location" in any letter case.
    for (const auto& [name, value] : t->response.headers) has_location |= name == "location";
    if (code >= 100 && code < 200) return n;
    if (code >= 300 && code < 400 && has_location) return n;
    t->final_headers = true;
    // Set before on_headers runs, so that callback already sees the final status along with the
    // headers.
    t->response.status = code;
    if (code >= 400 && code <= 599) {
      t->error_status = code;
      return 0;  // ends the transfer: an error status is a failed request
    }
    if (t->request->on_headers) t->request->on_headers(t->response);
    return n;
  }
  const size_t colon = body.find(':');
  if (colon != std::string_view::npos) {
    t->response.headers.emplace_back(lower(trim_line(body.substr(0, colon))),
                                     std::string(trim_line(body.substr(colon + 1))));
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Compares with the room left instead of adding, so the sum cannot overflow; received never
  // passes body_cap, so the subtraction cannot wrap. With a cap of 100 and 90 received, 10 more
  // bytes fit and 11 end the transfer.
  if (n > t->request->body_cap - t->received) {
    t->cap_exceeded = true;
    return 0;
  }
  t->received += n;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  // With a sink the bytes go there alone and response.body stays empty; body_cap applies either
  // way.
  if (t->request->chunk_sink) {
    if (!t->request->chunk_sink(std::span<const std::uint8_t>(bytes, n))) {
      t->sink_refused = true;
      return 0;
    }
  } else {
    t->response.body.insert(t->response.body.end(), bytes, bytes + n);
  }
  return n;
}

// curl calls this repeatedly, also while no data arrives, which is what lets a stalled request be
// cancelled or timed out. A nonzero result ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->request->stop_requested && t->request->stop_requested()) {
    t->cancelled = true;
    return 1;
  }
  // Any header line, even of an interim response, ends this limit; from then on only the
  // whole-request limit applies.
  if (!t->any_header && std::chrono::steady_clock::now() - t->start > t->request->header_limit) {
    t->header_timeout = true;
    return 1;
  }
  return 0;
}

}  // namespace

// The client's share of connections, DNS answers and TLS sessions, made with
// its first request (after libcurl is loaded).
struct HttpsClient::Shared {
  // curl keeps this object's address as the user pointer of the lock callbacks, so it must not
  // move; the client holds it through a unique_ptr.
  std::once_flag started;
  std::string failure;
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by curl's own enum value.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // The access kind is ignored: a shared read takes the same exclusive lock as a write.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }

  // Loads libcurl and makes the share once; the failure's text, else empty.
  const std::string& start() {
    // Concurrent first requests wait here for one set-up. A failure is stored and returned to
    // every later request of this client.
    std::call_once(started, [this] {
      const auto api = load_curl();
      if (!api) {
        failure = api.error();
        return;
      }
      share = (*api)->share_init();
      if (share == nullptr) {
        failure = "the HTTPS client could not start";
        return;
      }
      const auto set = (*api)->share_setopt;
      set(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
      set(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
      set(share, CURLSHOPT_USERDATA, this);
      set(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      set(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      set(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    });
    return failure;
  }
};

HttpsClient::HttpsClient(HttpsConfig config) : config_(std::move(config)), shared_(std::make_unique<Shared>()) {}

// The share is null if no request ever started it or the start failed; curl() must not be called
// in the latter case. No request may still be running, since its handle would be attached to the
// share.
HttpsClient::~HttpsClient() {
  if (shared_->share != nullptr) curl().share_cleanup(shared_->share);
}

// Only spaces change and existing escapes stay as they are: "a b%20c" becomes "a%20b%20c".
std::string escape_spaces(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

bool is_reserved_invalid_host(std::string_view url) {
  std::string_view rest = url.substr(url.find("://") == std::string_view::npos ? 0 : url.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) return false;  // an address, never a name
  rest = rest.substr(0, rest.find(':'));
  while (rest.ends_with('.')) rest.remove_suffix(1);
  std::string host;
  host.reserve(rest.size());
  for (char c : rest) host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host == "invalid" || host.ends_with(".invalid");
}

Expected<HttpsResponse, Error> HttpsClient::get(const HttpsRequest& request) const {
  const auto before_status = [&](std::string text) {
    return fail(Error(fmt::format("GET {}", request.url), Error(std::move(text))));
  };
  // These two checks come before start, so a URL refused here does not cause libcurl to be loaded.
  if (!request.url.starts_with("https://")) return before_status("not an https URL");
  if (is_reserved_invalid_host(request.url)) return before_status("a name under \".invalid\" never resolves");
  if (const std::string& failure = shared_->start(); !failure.empty()) return before_status(failure);
  CURL* easy = thread_handle();
  if (easy == nullptr) return before_status("the HTTPS client could not start");
  const CurlApi& api = curl();

  Transfer t;
  t.request = &request;
  t.easy = easy;
  t.start = std::chrono::steady_clock::now();
  std::array<char, CURL_ERROR_SIZE> message{};
  const std::string url = escape_spaces(request.url);

  // Clears the options of this thread's previous request, whose callback pointers referred to that
  // call's locals. Live connections are kept.
  api.easy_reset(easy);
  api.easy_setopt(easy, CURLOPT_SHARE, shared_->share);
  api.easy_setopt(easy, CURLOPT_URL, url.c_str());
  api.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are held to https too; otherwise a server could send the request on to another
  // protocol.
  api.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for timeouts, which is needed when several threads run
  // transfers.
  api.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // The shared pool keeps a connection for every worker (the default keeps 5).
  api.easy_setopt(easy, CURLOPT_MAXCONNECTS, 64L);
  api.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string trust = config_.trust_file.string();
  // A configured trust file replaces the default one, and clearing the directory leaves that file
  // as the only source of trusted roots.
  if (!config_.trust_file.empty()) {
    api.easy_setopt(easy, CURLOPT_CAINFO, trust.c_str());
    api.easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  api.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.whole_limit.count()));
  api.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit.count()));
  api.easy_setopt(easy, CURLOPT_ERRORBUFFER, message.data());
  api.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  api.easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  api.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  api.easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  // Without this curl never calls on_progress, and neither cancelling nor the header limit would
  // work.
  api.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
  api.easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  curl_slist* headers = nullptr;
  for (const std::string& h : request.headers) headers = api.slist_append(headers, h.c_str());
  if (headers != nullptr) api.easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  const CURLcode code = api.easy_perform(easy);

  // curl does not copy the header list, so it has to live through the transfer and be taken off
  // the handle before it is freed.
  api.easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  api.slist_free_all(headers);
  api.easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  // The handle belongs to the thread and can outlive this client, so it must not stay attached to
  // the client's share.
  api.easy_setopt(easy, CURLOPT_SHARE, nullptr);

  if (code == CURLE_OK) {
    long status = 0;
    api.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = status;
    return std::move(t.response);
  }
  std::string text;
  // The callbacks' own reasons come first; for these cases curl's code would only say that a
  // callback failed or aborted.
  if (t.error_status != 0) {
    return before_status(fmt::format("HTTP status {}", t.error_status));
  } else if (t.cancelled) {
    text = std::string(CANCELLED_TEXT);
  } else if (t.header_timeout) {
    return before_status(fmt::format("no response within {} ms", request.header_limit.count()));
  } else if (t.cap_exceeded) {
    return fail(Error(fmt::format("response body larger than {} bytes", request.body_cap)));
  } else if (t.sink_refused) {
    return fail(Error("the body's receiver refused it"));
  } else {
    // curl may leave the buffer empty, in which case its general text for the code is used.
    text = message[0] != '\0' ? std::string(message.data()) : std::string(api.easy_strerror(code));
  }
  if (t.final_headers) return fail(Error(std::move(text)));
  return before_status(std::move(text));
}

}  // namespace velk::sorpatcher
