// The program's general error value: a display text and the chain of causes
// below it. Readers return their own small error types; callers box them into
// an Error when the failure leaves the reader (session start, launcher).
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace velk {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(std::string text, Error cause)
      : text_(std::move(text)), cause_(std::make_shared<Error>(std::move(cause))) {}

  // Boxes any error type that has `display()`; its text stays the reader's own.
  template <class E>
    requires requires(const E& e) { e.display(); }
  static Error from(const E& e) {
    return Error(e.display());
  }

  const std::string& display() const { return text_; }
  const Error* cause() const { return cause_.get(); }

  // "outer: inner: innermost", the form used in log lines.
  std::string chain() const {
    std::string out = text_;
    for (const Error* c = cause(); c != nullptr; c = c->cause()) {
      out += ": ";
      out += c->display();
    }
    return out;
  }

  // Adds an outer layer of context: `err.context("session start")`.
  Error context(std::string text) const& { return Error(std::move(text), *this); }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
};

}  // namespace velk
