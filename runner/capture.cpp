#include "runner/capture.h"

#include <unistd.h>

#include <iostream>
#include <streambuf>

#include "runner/output.h"

namespace runner::capture {

namespace {

thread_local std::string* current_buffer = nullptr;

// Unbuffered, so that it holds no state shared between threads: every
// write is routed at once to the writing thread's buffer or to the original.
class RoutingBuf final : public std::streambuf {
public:
    explicit RoutingBuf(std::streambuf* original) : original_(original) {}
    std::streambuf* original() const { return original_; }

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (current_buffer) {
            current_buffer->append(s, static_cast<std::size_t>(n));
            return n;
        }
        return original_->sputn(s, n);
    }
    int sync() override { return current_buffer ? 0 : original_->pubsync(); }

private:
    std::streambuf* original_;
};

}  // namespace

struct StreamRedirect::Impl {
    RoutingBuf out{std::cout.rdbuf()};
    RoutingBuf err{std::cerr.rdbuf()};
    RoutingBuf log{std::clog.rdbuf()};
};

StreamRedirect::StreamRedirect() : impl_(std::make_unique<Impl>()) {
    std::cout.flush();
    std::cout.rdbuf(&impl_->out);
    std::cerr.rdbuf(&impl_->err);
    std::clog.rdbuf(&impl_->log);
}

StreamRedirect::~StreamRedirect() {
    std::cout.rdbuf(impl_->out.original());
    std::cerr.rdbuf(impl_->err.original());
    std::clog.rdbuf(impl_->log.original());
}

std::string* buffer() { return current_buffer; }
void set_buffer(std::string* buffer) { current_buffer = buffer; }

void write_failure_text(std::string_view text) {
    if (current_buffer) current_buffer->append(text);
    else write_all(STDERR_FILENO, text);
}

}  // namespace runner::capture
