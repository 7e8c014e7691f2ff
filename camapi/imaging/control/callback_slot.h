#pragma once
// One registered client callback with its user value. Replacing it returns
// only once no call of the former one runs on another thread, so that a
// caller may free its user data right after switching the callback off.
// From inside a call of this very slot the setter does not wait (it would
// wait for itself); the calls on other threads then still run to their end.
// No lock is held while the callback runs.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tarn::imaging {

template <class Fn>
class CallbackSlot {
public:
    void set(Fn fn, void* user) {
        std::unique_lock l(mutex_);
        fn_ = fn;
        user_ = user;
        ++generation_;
        olderCalls_ = running_;  // every call under way began with an older setting
        if (insideOwnCall()) return;
        cv_.wait(l, [&] { return olderCalls_ == 0; });
    }

    // A hint only: the setting may change right after.
    bool registered() const {
        std::lock_guard l(mutex_);
        return fn_ != nullptr;
    }

    // Calls invoke(fn, user) with the registered pair, when there is one;
    // false when none is registered.
    template <class Invoke>
    bool call(Invoke&& invoke) {
        Fn fn;
        void* user;
        uint64_t generation;
        {
            std::lock_guard l(mutex_);
            if (fn_ == nullptr) return false;
            fn = fn_;
            user = user_;
            generation = generation_;
            ++running_;
        }
        const Frame frame{this, tCalls};
        tCalls = &frame;
        struct End {
            CallbackSlot& slot;
            const Frame& frame;
            uint64_t generation;
            ~End() {
                tCalls = frame.outer;
                slot.finish(generation);
            }
        } end{*this, frame, generation};
        invoke(fn, user);
        return true;
    }

private:
    // The calls this thread is inside, innermost first, on its stack.
    struct Frame {
        const void* slot;
        const Frame* outer;
    };
    static inline thread_local const Frame* tCalls = nullptr;

    bool insideOwnCall() const {
        for (const Frame* f = tCalls; f != nullptr; f = f->outer)
            if (f->slot == this) return true;
        return false;
    }

    void finish(uint64_t generation) {
        std::lock_guard l(mutex_);
        --running_;
        if (generation != generation_ && --olderCalls_ == 0) cv_.notify_all();
    }

    mutable std::mutex mutex_;  // guards the members below; never held during a call
    std::condition_variable cv_;
    Fn fn_ = nullptr;
    void* user_ = nullptr;
    uint64_t generation_ = 0;  // grows with every setting
    int running_ = 0;          // calls under way, on any thread
    int olderCalls_ = 0;       // of those, begun with an older setting
};

// A callback handed the caller's result word (white balance, exposure,
// motion): the word takes the value just before the call.
class ResultSlot : public CallbackSlot<void (*)(uint32_t*)> {
public:
    void report(uint32_t value) {
        call([value](void (*callback)(uint32_t*), void* user) {
            auto* result = static_cast<uint32_t*>(user);
            if (result != nullptr) *result = value;
            callback(result);
        });
    }
};

}  // namespace tarn::imaging
