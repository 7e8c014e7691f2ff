#pragma once
// Lets a library thread (inside a callback) ask another thread to run a
// job and wait for it, without the deadlock of that other thread waiting to
// join the library thread: closing the gate releases every waiter, and a job
// whose waiter has left does not run.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tarn::engine {

class CallGate {
public:
    // post hands a job to the other thread. True when job ran; false when
    // the gate closed first (the job then never runs).
    template <class Post, class Job>
    bool run(Post&& post, Job&& job) {
        auto state = state_;
        auto call = std::make_shared<Call>();
        {
            std::lock_guard l(state->mutex);
            if (state->closed) return false;
        }
        post([state, call, &job] {
            std::lock_guard l(state->mutex);
            if (call->abandoned) return;
            job();
            call->done = true;
            state->cv.notify_all();
        });
        std::unique_lock l(state->mutex);
        state->cv.wait(l, [&] { return call->done || state->closed; });
        if (!call->done) call->abandoned = true;
        return call->done;
    }

    // Before joining the threads that may wait here.
    void close() {
        {
            std::lock_guard l(state_->mutex);
            state_->closed = true;
        }
        state_->cv.notify_all();
    }
    void open() {
        std::lock_guard l(state_->mutex);
        state_->closed = false;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool closed = false;
    };
    struct Call {
        bool done = false;       // guarded by State::mutex
        bool abandoned = false;  // guarded by State::mutex
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tarn::engine
