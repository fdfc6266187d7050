// What the Windows test programs that run without the test framework share
// (they start copies of themselves, to kill them or to run beside them):
// their checks, contents of their own, and the child processes.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tapizor::testing {

// The checks of one program: each failure printed, the count at the end.
class Checks {
public:
    void operator()(bool ok, const std::string& what) {
        if (ok) return;
        std::printf("FAIL: %s\n", what.c_str());
        std::fflush(stdout);  // seen even if the program then dies
        ++failures_;
    }
    // Says how it went; the program's exit code.
    int End() const {
        if (failures_ == 0)
            std::printf("ok\n");
        else
            std::printf("%d failures\n", failures_);
        return failures_ == 0 ? 0 : 1;
    }

private:
    int failures_ = 0;
};

// Distinct content: `id` in brackets, then filler up to `size`.
inline std::string Content(const std::string& id, std::size_t size) {
    std::string data = "<";
    data += id;
    data += '>';
    data.resize(size, static_cast<char>('a' + id.size() % 26));
    return data;
}

class ChildProcess {
public:
    // Starts this program again with `arguments` (quoted by the caller).
    explicit ChildProcess(const std::wstring& arguments) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&out_, &write, &inherit, 0)) std::exit(2);
        SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" " + arguments;
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdOutput = write;
        start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &start, &process_))
            std::exit(2);
        CloseHandle(write);
    }
    ~ChildProcess() {
        CloseHandle(out_);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The child's next line, without its end; empty at its end.
    std::string Line() {
        std::string line;
        char c;
        DWORD got;
        while (::ReadFile(out_, &c, 1, &got, nullptr) && got == 1 && c != '\n')
            if (c != '\r') line += c;
        return line;
    }
    // Ends it at once, wherever it is.
    void Kill() { TerminateProcess(process_.hProcess, 9); }
    // Its exit code, once it has ended.
    DWORD Wait() {
        WaitForSingleObject(process_.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION process_{};
    HANDLE out_ = nullptr;
};

}  // namespace tapizor::testing
