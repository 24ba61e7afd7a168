#include "velk/render/packed_pixels.hpp"

#include <pthread.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "velk/base/log.hpp"

namespace velk::render {

namespace {
// The fastest ordinary level: a texture is packed soon after it is uploaded.
constexpr int PACK_LEVEL = 1;
// What may wait for the packer unpacked; past it the caller packs its own
// bytes, so a burst of uploads faster than the packer holds no more than this
// beside the packed copies.
constexpr std::size_t MOST_WAITING_BYTES = std::size_t{64} << 20;

struct FreeContext {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// Packs the bytes into `out` a block at a time, so that no buffer of the
// bytes' own size is held beside them and the texture's other copies; false
// when they do not pack smaller than they are.
bool pack_into(std::span<const std::uint8_t> pixels, std::vector<std::uint8_t>& out) {
  const std::unique_ptr<ZSTD_CCtx, FreeContext> context(ZSTD_createCCtx());
  if (!context || ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, PACK_LEVEL)) ||
      ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context.get(), pixels.size()))) {
    return false;
  }
  std::array<std::uint8_t, 16384> block;
  ZSTD_inBuffer in{pixels.data(), pixels.size(), 0};
  while (true) {
    ZSTD_outBuffer written{block.data(), block.size(), 0};
    const std::size_t left = ZSTD_compressStream2(context.get(), &written, &in, ZSTD_e_end);
    if (ZSTD_isError(left) || out.size() + written.pos >= pixels.size()) return false;
    out.insert(out.end(), block.data(), block.data() + written.pos);
    if (left == 0) return true;
  }
}
}  // namespace

// One texture's bytes: whole until packed, then packed unless the compressor
// refused them (kept whole). Its fields change under the packer's lock only;
// once `phase` is Done they no longer change.
struct PackedPixels::State {
  enum class Phase : std::uint8_t { Waiting, Packing, Done };
  Phase phase = Phase::Waiting;
  std::shared_ptr<const std::vector<std::uint8_t>> whole;
  std::vector<std::uint8_t> packed;
};

namespace {

using State = PackedPixels::State;

// The process's packer: one thread taking the waiting bytes in their order.
// It is made on first use and never ended (the process's end stops it; it
// touches nothing but its queue and the bytes it holds).
class Packer {
 public:
  Packer() {
    std::thread worker([this] { run(); });
    pthread_setname_np(worker.native_handle(), "velk-pack");
    worker.detach();
  }

  static Packer& get() {
    static Packer* const packer = new Packer;
    return *packer;
  }

  void give(const std::shared_ptr<State>& state) {
    std::unique_lock lock(mutex_);
    const std::size_t n = state->whole->size();
    if (waiting_bytes_ + n > MOST_WAITING_BYTES) {
      settle(*state, lock);
      return;
    }
    waiting_bytes_ += n;
    queue_.emplace_back(state, n);
    lock.unlock();
    work_.notify_one();
  }

  // The state once packed: packed here when nobody is at it yet, else
  // waited for.
  void settle(State& state) {
    std::unique_lock lock(mutex_);
    settle(state, lock);
  }

  // The bytes whole while they are, else null (then `packed` holds them for
  // good).
  std::shared_ptr<const std::vector<std::uint8_t>> whole(const State& state) {
    const std::lock_guard lock(mutex_);
    return state.whole;
  }

 private:
  void settle(State& state, std::unique_lock<std::mutex>& lock) {
    if (state.phase == State::Phase::Packing) done_.wait(lock, [&] { return state.phase == State::Phase::Done; });
    if (state.phase == State::Phase::Done) return;
    state.phase = State::Phase::Packing;
    const std::shared_ptr<const std::vector<std::uint8_t>> whole = state.whole;
    lock.unlock();
    std::vector<std::uint8_t> packed;
    const bool smaller = pack_into(*whole, packed);
    if (smaller) packed.shrink_to_fit();
    lock.lock();
    if (smaller) {
      state.packed = std::move(packed);
      state.whole.reset();
    }
    state.phase = State::Phase::Done;
    done_.notify_all();
  }

  [[noreturn]] void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      work_.wait(lock, [&] { return !queue_.empty(); });
      auto [weak, n] = std::move(queue_.front());
      queue_.pop_front();
      // A texture dropped before its turn needs nothing more.
      if (std::shared_ptr<State> state = weak.lock()) {
        settle(*state, lock);
        lock.unlock();
        state.reset();  // the last holder may be this thread: freed outside the lock
        lock.lock();
      }
      waiting_bytes_ -= n;
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<std::pair<std::weak_ptr<State>, std::size_t>> queue_;
  std::size_t waiting_bytes_ = 0;
};

}  // namespace

PackedPixels::PackedPixels(std::span<const std::uint8_t> pixels)
    : PackedPixels(pixels.empty() ? nullptr
                                  : std::make_shared<const std::vector<std::uint8_t>>(pixels.begin(), pixels.end())) {}

PackedPixels::PackedPixels(std::shared_ptr<const std::vector<std::uint8_t>> pixels)
    : size_(pixels ? pixels->size() : 0) {
  if (size_ == 0) return;
  state_ = std::make_shared<State>();
  state_->whole = std::move(pixels);
  Packer::get().give(state_);
}

std::size_t PackedPixels::packed_size() const {
  if (!state_) return 0;
  Packer::get().settle(*state_);
  return state_->whole ? state_->whole->size() : state_->packed.size();
}

std::vector<std::uint8_t> PackedPixels::unpack() const {
  if (!state_) return std::vector<std::uint8_t>(size_);
  if (auto whole = Packer::get().whole(*state_)) return *whole;
  // Packed: `packed` no longer changes.
  std::vector<std::uint8_t> out(size_);
  const std::size_t n = ZSTD_decompress(out.data(), out.size(), state_->packed.data(), state_->packed.size());
  if (ZSTD_isError(n) || n != size_) {
    // Our own frame cannot fail to decode short of memory corruption; a
    // transparent texture of the right size is the safe answer.
    base::log::error("velk_render::gfx", "packed texture pixels did not unpack ({} of {} bytes)",
                     ZSTD_isError(n) ? 0 : n, size_);
    std::fill(out.begin(), out.end(), std::uint8_t{0});
  }
  return out;
}

}  // namespace velk::render
