// Prints the text of the message box titled "tapizor" that is open now, as
// UTF-8, for the Windows real-window test under Wine: the box's words are
// what the test checks, and no X tool reads them. Exit status 1 when no
// such box is open.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// The non-empty texts of the box's static controls (the icon's is empty).
BOOL CALLBACK Collect(HWND child, LPARAM out) {
    wchar_t kind[16];
    if (GetClassNameW(child, kind, 16) && lstrcmpiW(kind, L"Static") == 0) {
        const int n = GetWindowTextLengthW(child);
        std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(child, text.data(), n + 1)));
        if (!text.empty()) *reinterpret_cast<std::wstring*>(out) += text;
    }
    return TRUE;
}

}  // namespace

int main() {
    const HWND box = FindWindowW(L"#32770", L"tapizor");
    if (!box) return 1;
    std::wstring text;
    EnumChildWindows(box, Collect, reinterpret_cast<LPARAM>(&text));
    std::fputs(Utf8(text).c_str(), stdout);
    return 0;
}
