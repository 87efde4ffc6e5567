#pragma once

#include <sys/mman.h>

#include <csignal>
#include <cstddef>

// The calling thread's own alternate signal stack, on which a handler installed with SA_ONSTACK
// runs even when the thread's stack has overflowed. Made for the thread that constructs it; the
// thread is set back to no alternate stack and the memory released when the object ends, so keep
// it for the thread's life (a thread_local does).
class SignalStack
{
public:
    static constexpr std::size_t kSize = std::size_t{128} * 1024;

    SignalStack()
    {
        void* memory = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            return;
        }
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kSize;
        if (::sigaltstack(&stack, nullptr) != 0) {
            ::munmap(memory, kSize);
            return;
        }
        m_memory = memory;
    }
    ~SignalStack()
    {
        if (m_memory == nullptr) {
            return;
        }
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(m_memory, kSize);
    }
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;
    SignalStack(SignalStack&&) = delete;
    SignalStack& operator=(SignalStack&&) = delete;

    // False when the thread could not be given the stack (no memory): its handlers then run on
    // its own stack.
    [[nodiscard]] bool Ready() const { return m_memory != nullptr; }

private:
    void* m_memory = nullptr;
};
