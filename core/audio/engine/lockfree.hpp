// Lock-free hand-over between the control thread and the render thread: a bounded ring for
// messages and an intrusive stack for what the render side lets go of.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>

namespace sv {

// Anything the render thread may drop derives from Garbage, so it can travel back to the control
// thread (which deletes it) without the render thread ever calling delete.
struct Garbage {
    virtual ~Garbage() = default;
    Garbage* nextGarbage = nullptr;
};

// Many pushers (render threads), one taker (the control thread). push never allocates.
class GarbageStack {
public:
    void push(Garbage* g) {
        if (!g) return;
        Garbage* head = head_.load(std::memory_order_relaxed);
        do {
            g->nextGarbage = head;
        } while (!head_.compare_exchange_weak(head, g, std::memory_order_release,
                                              std::memory_order_relaxed));
    }
    // Takes everything pushed so far; control thread only.
    Garbage* take() { return head_.exchange(nullptr, std::memory_order_acquire); }
    static size_t freeList(Garbage* g) {
        size_t n = 0;
        while (g) {
            Garbage* next = g->nextGarbage;
            delete g;
            g = next;
            ++n;
        }
        return n;
    }
    size_t freeAll() { return freeList(take()); }
    ~GarbageStack() { freeAll(); }

private:
    std::atomic<Garbage*> head_{nullptr};
};

// Single producer, single consumer ring of fixed capacity (a power of two).
template <class T>
class SpscRing {
public:
    explicit SpscRing(size_t capacityPow2)
        : mask_(capacityPow2 - 1), slots_(std::make_unique<T[]>(capacityPow2)) {}

    bool push(const T& v) {
        const size_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) > mask_) return false;
        slots_[w & mask_] = v;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }
    bool pop(T& out) {
        const size_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return false;
        out = slots_[r & mask_];
        read_.store(r + 1, std::memory_order_release);
        return true;
    }
    bool empty() const {
        return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire);
    }

private:
    size_t mask_;
    std::unique_ptr<T[]> slots_;
    alignas(64) std::atomic<size_t> write_{0};
    alignas(64) std::atomic<size_t> read_{0};
};

// Per-thread mark of "this thread renders audio"; a test build counts allocations made under it.
inline bool& renderThreadFlag() {
    thread_local bool flag = false;
    return flag;
}

// Sets the render-thread mark for a scope and flushes denormals to zero while it lasts.
class RenderThreadScope {
public:
    RenderThreadScope();
    ~RenderThreadScope();

private:
    bool previous_;
    unsigned csr_ = 0;
};

} // namespace sv
