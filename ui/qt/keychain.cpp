/*
 * Runs one QtKeychain job per store call and turns its outcome into a value or a CredentialError.
 * The calling thread queues a task on the shared JobThread and sleeps; the task runs the job there
 * under a local event loop and writes the result into a variable on the caller's stack. Calls from
 * several threads therefore run one after another, in the order they were queued.
 */
#include "ui/qt/keychain.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <QEventLoop>
#include <QString>
#include <qt6keychain/keychain.h>

namespace ui::qt {
namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Starts the job and waits for its end on this thread.
void run(QKeychain::Job& job, std::string_view account) {
    // The jobs live on the stack of the task, so the library must not delete them itself.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(q(account));
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    job.start();
    // A job that finished inside start() has already called quit(), which has no effect on a loop
    // not yet running; exec() would then wait for ever.
    if (!done) loop.exec();
}

// Only a missing entry has a kind of its own; every other error is Failed, told apart by its text
// alone.
platform::CredentialError error_of(const QKeychain::Job& job) {
    auto kind = job.error() == QKeychain::EntryNotFound ? platform::CredentialError::Kind::NotFound
                                                        : platform::CredentialError::Kind::Failed;
    return {kind, job.errorString().toStdString()};
}

// The one thread every job runs on; it lives until the process ends.
class JobThread {
public:
    // The thread starts using the mutex, the condition and the queue at once, so thread_ must stay
    // the last member: the others are then built before it.
    JobThread() : thread_([this] { loop(); }) { thread_.detach(); }

    // Runs `task` there and waits for it.
    void run(const std::function<void()>& task) {
        // Must not be called from a task: the thread would wait for itself. The references
        // captured below stay valid because this frame does not return before `done` is set.
        std::mutex done_m;
        std::condition_variable done_cv;
        bool done = false;
        {
            std::lock_guard g(m_);
            tasks_.push_back([&] {
                task();
                // Notifying under the lock keeps the waiter from returning, and destroying
                // done_cv, while notify_all still uses it.
                std::lock_guard d(done_m);
                done = true;
                done_cv.notify_all();
            });
        }
        cv_.notify_all();
        std::unique_lock d(done_m);
        done_cv.wait(d, [&] { return done; });
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock g(m_);
                cv_.wait(g, [&] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Runs without the lock, so others can queue while a job waits for an unlock prompt.
            task();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::thread thread_;
};

void on_store_thread(const std::function<void()>& task) {
    static JobThread* jobs = new JobThread;  // never destroyed: jobs may run until exit
    jobs->run(task);
}

}  // namespace

platform::CredentialResult<std::string> KeychainStore::get(std::string_view service, std::string_view account) {
    platform::CredentialResult<std::string> out;
    on_store_thread([&] {
        QKeychain::ReadPasswordJob job(q(service));
        run(job, account);
        if (job.error() != QKeychain::NoError)
            out = std::unexpected(error_of(job));
        else
            out = job.textData().toStdString();
    });
    return out;
}

platform::CredentialResult<void> KeychainStore::set(std::string_view service, std::string_view account,
                                                    std::string_view secret) {
    platform::CredentialResult<void> out;
    on_store_thread([&] {
        QKeychain::WritePasswordJob job(q(service));
        // The secret passes through QString, so it must be valid UTF-8 text; arbitrary bytes would
        // not come back unchanged.
        job.setTextData(q(secret));
        run(job, account);
        if (job.error() != QKeychain::NoError) out = std::unexpected(error_of(job));
    });
    return out;
}

platform::CredentialResult<void> KeychainStore::remove(std::string_view service, std::string_view account) {
    platform::CredentialResult<void> out;
    on_store_thread([&] {
        QKeychain::DeletePasswordJob job(q(service));
        run(job, account);
        // An entry reported as absent gives NotFound, not success; a caller content with either
        // must check the kind.
        if (job.error() != QKeychain::NoError) out = std::unexpected(error_of(job));
    });
    return out;
}

}  // namespace ui::qt
