/*
 * Forks one child for each index and brings the results back through temporary files. The parent
 * opens a file before it forks, the child writes its bytes there and exits, and the parent then
 * waits for the children in order of index, so the results have that order too. With files in
 * place of pipes, a child with a long result does not block while the parent waits for an earlier
 * one.
 */
#include "bench/accuracy/os/processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace ksr::accuracy {
namespace {

struct Worker {
    std::unique_ptr<FILE, int (*)(FILE*)> output{std::tmpfile(), std::fclose};
    pid_t process = -1;
};

[[noreturn]] void runChild(const std::function<Bytes(unsigned)>& work, unsigned index, FILE* output) {
    bool written = false;
    try {
        const Bytes result = work(index);
        written = std::ranges::all_of(result, [output](uint8_t byte) { return std::fputc(byte, output) != EOF; });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    // _exit skips the exit handlers and stream buffers copied from the parent, which belong to the
    // parent alone. It therefore flushes nothing, and the output must be flushed by hand.
    _exit(written && std::fflush(output) == 0 ? EXIT_SUCCESS : EXIT_FAILURE);
}

Bytes collect(const Worker& worker) {
    int status = 0;
    // The status is also nonzero when a signal ended the child.
    if (waitpid(worker.process, &status, 0) < 0 || status != 0) throw std::runtime_error("a worker failed");
    // Parent and child share one file offset, which the child has left at the end.
    std::rewind(worker.output.get());
    Bytes result;
    for (int byte; (byte = std::fgetc(worker.output.get())) != EOF;) result.push_back(static_cast<uint8_t>(byte));
    return result;
}

}  // namespace

std::vector<Bytes> inProcesses(unsigned count, const std::function<Bytes(unsigned)>& work) {
    std::vector<Worker> workers(count);
    for (unsigned index = 0; index < count; ++index) {
        Worker& worker = workers[index];
        // Without a file there is no fork, and the process stays -1, which the next line reports
        // like a failed fork.
        if (worker.output) worker.process = fork();
        if (worker.process < 0) throw std::runtime_error("cannot start a worker");
        // The child does not return from here, so it cannot go on to fork workers of its own.
        if (worker.process == 0) runChild(work, index, worker.output.get());
    }
    std::vector<Bytes> results;
    for (const Worker& worker : workers) results.push_back(collect(worker));
    return results;
}

}  // namespace ksr::accuracy
