// On Windows, JPEG, PNG, GIF and TIFF through the Windows Imaging Component,
// the system's own maintained codecs (HEIF, WebP and AVIF too where Windows
// has their extensions), read through a stream over the Source: the file is
// never read whole by this program.
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "rows.h"
#include "shrink.h"

namespace tapizor::picture {
namespace {

// Pictures up to this size only: Windows' codecs may keep the whole frame
// (4 bytes a pixel) while it is read.
constexpr std::int64_t MaxWicPixels = 64'000'000;

// A read-only COM stream over a Source.
class SourceStream : public IStream {
public:
    explicit SourceStream(Source& source) : source_(source) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == IID_IUnknown || id == IID_IStream || id == IID_ISequentialStream) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // lives on the stack
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG n, ULONG* read) override {
        const std::int64_t got = source_.ReadAt(at_, buffer, n);
        if (got < 0) return STG_E_READFAULT;
        if (got < std::int64_t(n)) pastTheEnd = true;
        at_ += static_cast<std::uint64_t>(got);
        if (read) *read = static_cast<ULONG>(got);
        return static_cast<ULONG>(got) == n ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
        std::int64_t base = origin == STREAM_SEEK_SET   ? 0
                            : origin == STREAM_SEEK_CUR ? static_cast<std::int64_t>(at_)
                                                        : static_cast<std::int64_t>(source_.Size());
        const std::int64_t to = base + move.QuadPart;
        if (to < 0) return STG_E_INVALIDFUNCTION;
        at_ = static_cast<std::uint64_t>(to);
        if (now) now->QuadPart = at_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = source_.Size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

    bool pastTheEnd = false;  // a read asked for more than the file holds

private:
    Source& source_;
    std::uint64_t at_ = 0;
    ULONG references_ = 1;
};

// Releases a COM object when it goes out of scope.
template <typename T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

}  // namespace

bool DecodeWithWic(Source& source, RowSink& sink, int orientation, std::string& reason) {
    // Once a thread; a thread that has COM already keeps its own.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    (void)com;
    Com<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&factory.p)))) {
        reason = "the system's picture codecs (WIC) cannot be used";
        return false;
    }
    SourceStream stream(source);
    Com<IWICBitmapDecoder> decoder;
    Com<IWICBitmapFrameDecode> frame;
    if (FAILED(factory->CreateDecoderFromStream(&stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                                &decoder.p)) ||
        FAILED(decoder->GetFrame(0, &frame.p))) {
        reason = stream.pastTheEnd ? "cut short: its data ends before the picture does"
                                   : "damaged, or of a kind this system cannot read";
        return false;
    }
    UINT width = 0, height = 0;
    if (FAILED(frame->GetSize(&width, &height)) || width == 0 || height == 0) {
        reason = "damaged: a picture without pixels";
        return false;
    }
    if (!WithinSides(width, height, reason)) return false;
    // A codec may hold the whole frame while rows are copied out of it.
    if (!WithinPixels(width, height, MaxWicPixels, reason)) return false;
    // A TIFF's own Orientation tag (the values EXIF took over).
    GUID container{};
    if (SUCCEEDED(decoder->GetContainerFormat(&container)) &&
        container == GUID_ContainerFormatTiff) {
        Com<IWICMetadataQueryReader> metadata;
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(frame->GetMetadataQueryReader(&metadata.p)) &&
            SUCCEEDED(metadata->GetMetadataByName(L"/ifd/{ushort=274}", &value)) &&
            value.vt == VT_UI2 && value.uiVal >= 1 && value.uiVal <= 8)
            orientation = value.uiVal;
        PropVariantClear(&value);
    }
    // A colour profile in the file: Windows turns the colours to sRGB's.
    // Where it cannot, the values are taken as they are.
    IWICBitmapSource* pixels = frame.p;
    Com<IWICColorContext> stored, srgb;
    Com<IWICColorTransform> transform;
    UINT contexts = 0;
    if (SUCCEEDED(factory->CreateColorContext(&stored.p)) &&
        SUCCEEDED(frame->GetColorContexts(1, &stored.p, &contexts)) && contexts > 0 &&
        SUCCEEDED(factory->CreateColorContext(&srgb.p)) &&
        SUCCEEDED(srgb->InitializeFromExifColorSpace(1)) &&
        SUCCEEDED(factory->CreateColorTransformer(&transform.p)) &&
        SUCCEEDED(transform->Initialize(frame.p, stored.p, srgb.p, GUID_WICPixelFormat32bppBGRA)))
        pixels = transform.p;
    // Premultiplied alpha is transparency laid over black already.
    Com<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(&converter.p)) ||
        FAILED(converter->Initialize(pixels, GUID_WICPixelFormat32bppPRGBA, WICBitmapDitherTypeNone,
                                     nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
        reason = "of a pixel format this system cannot convert";
        return false;
    }
    if (!sink.Start(int(width), int(height), orientation, reason)) return false;
    const Rect need = sink.Needed();
    const int columns = need.x1 - need.x0;
    std::vector<BYTE> rgba(std::size_t(columns) * 4);
    std::vector<std::uint8_t> rgb(std::size_t(columns) * 3);
    for (int y = need.y0; y < need.y1; ++y) {
        const WICRect row{need.x0, y, columns, 1};
        if (FAILED(
                converter->CopyPixels(&row, UINT(columns) * 4, UINT(rgba.size()), rgba.data()))) {
            reason =
                stream.pastTheEnd ? "cut short: its data ends before the picture does" : "damaged";
            return false;
        }
        for (int x = 0; x < columns; ++x)
            std::copy_n(&rgba[std::size_t(x) * 4], 3, &rgb[std::size_t(x) * 3]);
        sink.Row(y, rgb.data(), need.x0);
    }
    return true;
}

// Windows applies a picture's colour profile itself (DecodeWithWic):
// nothing else here reads one.
Colour Colour::FromProfile(std::string_view) { return Srgb(); }

}  // namespace tapizor::picture
