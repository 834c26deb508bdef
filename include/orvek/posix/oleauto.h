// BSTR, VARIANT and one-dimensional SAFEARRAY handling for POSIX builds, with
// the memory contract oleaut32 has on Windows. Strings, arrays and variants
// cross the boundary between orvek and a storage provider in both directions
// (a provider allocates a BSTR that orvek frees, orvek destroys an array of
// names that a provider made), so both sides must agree on every block:
//
//   BSTR       one malloc block: a 32-bit byte length, the UTF-16 units, one
//              zero unit; the BSTR points behind the length.
//   SAFEARRAY  one malloc block made by SafeArrayCreateVector: 16 hidden
//              bytes (the element VARTYPE in the last four), the descriptor,
//              then the elements. SafeArrayDestroy frees the elements of a
//              BSTR (or VARIANT) array, then the block.
//
// liborvek.so exports nothing but its 36 functions, so these are inline
// functions that the library and every provider compile from this one header.
// Included by orvek/posix/wintypes.h; not meant to be included alone.
#ifndef ORVEK_POSIX_OLEAUTO_H
#define ORVEK_POSIX_OLEAUTO_H

#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- BSTR

// A BSTR of length units copied from text (zero units when text is null).
// Null when the length does not fit the 32-bit byte prefix or memory is short.
inline BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    constexpr UINT kLongest = (0xFFFFFFFFu - sizeof(uint32_t) - sizeof(OLECHAR)) / sizeof(OLECHAR);
    if (length > kLongest) return nullptr;
    const uint32_t bytes = length * static_cast<uint32_t>(sizeof(OLECHAR));
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    auto* string = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
    if (text != nullptr)
        std::memcpy(string, text, bytes);
    else
        std::memset(string, 0, bytes);
    string[length] = 0;
    return string;
}

// A BSTR copy of a zero-terminated text; null for a null text.
inline BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    size_t length = 0;
    while (text[length] != 0) ++length;
    if (length > 0xFFFFFFFFu) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

inline UINT SysStringByteLen(BSTR string) {
    if (string == nullptr) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(string) - sizeof(uint32_t), sizeof bytes);
    return bytes;
}

// Units, not counting the terminator; 0 for a null BSTR.
inline UINT SysStringLen(BSTR string) { return SysStringByteLen(string) / sizeof(OLECHAR); }

inline void SysFreeString(BSTR string) {
    if (string != nullptr) std::free(reinterpret_cast<unsigned char*>(string) - sizeof(uint32_t));
}

// ---------------------------------------------------------------- SAFEARRAY

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_VARIANT 0x0800
#define FADF_HAVEVARTYPE 0x0080
#define FADF_CREATEVECTOR 0x2000

inline HRESULT VariantClear(VARIANT* variant);
inline HRESULT VariantCopy(VARIANT* target, const VARIANT* source);

namespace orvek_oleauto {

// The hidden bytes in front of a descriptor made by SafeArrayCreateVector.
constexpr size_t kHiddenBytes = 16;

// Element sizes of the types a vector may hold; 0 for every other type.
inline ULONG ElementSize(VARTYPE type) {
    switch (type) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
        case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
        case VT_BSTR: return sizeof(BSTR);
        case VT_UNKNOWN: return sizeof(IUnknown*);
        case VT_VARIANT: return sizeof(VARIANT);
        default: return 0;
    }
}

inline unsigned char* BlockOf(SAFEARRAY* array) { return reinterpret_cast<unsigned char*>(array) - kHiddenBytes; }

}  // namespace orvek_oleauto

// A one-dimensional array of count zeroed elements of the given type, the
// first at index lowerBound. Null for a type it cannot hold or lack of memory.
inline SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count) {
    const ULONG size = orvek_oleauto::ElementSize(type);
    if (size == 0) return nullptr;
    constexpr size_t kHead = orvek_oleauto::kHiddenBytes + sizeof(SAFEARRAY);
    if (count > (SIZE_MAX - kHead) / size) return nullptr;
    auto* block = static_cast<unsigned char*>(std::calloc(1, kHead + static_cast<size_t>(count) * size));
    if (block == nullptr) return nullptr;
    const uint32_t hiddenType = type;
    std::memcpy(block + orvek_oleauto::kHiddenBytes - sizeof hiddenType, &hiddenType, sizeof hiddenType);
    auto* array = reinterpret_cast<SAFEARRAY*>(block + orvek_oleauto::kHiddenBytes);
    array->cDims = 1;
    array->fFeatures = FADF_CREATEVECTOR | FADF_HAVEVARTYPE;
    if (type == VT_BSTR) array->fFeatures |= FADF_BSTR;
    if (type == VT_UNKNOWN) array->fFeatures |= FADF_UNKNOWN;
    if (type == VT_VARIANT) array->fFeatures |= FADF_VARIANT;
    array->cbElements = size;
    array->cLocks = 0;
    array->pvData = block + kHead;
    array->rgsabound[0].cElements = count;
    array->rgsabound[0].lLbound = lowerBound;
    return array;
}

inline UINT SafeArrayGetDim(SAFEARRAY* array) { return array != nullptr ? array->cDims : 0; }

inline HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    if (dimension < 1 || dimension > array->cDims) return DISP_E_BADINDEX;
    // Windows keeps the bounds in reverse order of the dimensions.
    *bound = array->rgsabound[array->cDims - dimension].lLbound;
    return S_OK;
}

inline HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    if (dimension < 1 || dimension > array->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = array->rgsabound[array->cDims - dimension];
    *bound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

inline HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type) {
    if (array == nullptr || type == nullptr) return E_INVALIDARG;
    if ((array->fFeatures & FADF_HAVEVARTYPE) != 0) {
        uint32_t hiddenType;
        std::memcpy(&hiddenType, orvek_oleauto::BlockOf(array) + orvek_oleauto::kHiddenBytes - sizeof hiddenType,
                    sizeof hiddenType);
        *type = static_cast<VARTYPE>(hiddenType);
    } else if ((array->fFeatures & FADF_BSTR) != 0) {
        *type = VT_BSTR;
    } else if ((array->fFeatures & FADF_UNKNOWN) != 0) {
        *type = VT_UNKNOWN;
    } else if ((array->fFeatures & FADF_VARIANT) != 0) {
        *type = VT_VARIANT;
    } else {
        *type = VT_EMPTY;
        return E_INVALIDARG;
    }
    return S_OK;
}

inline HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (array == nullptr || data == nullptr) return E_INVALIDARG;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

inline HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (array == nullptr) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

// Only arrays made by SafeArrayCreateVector are ours to free: any other
// descriptor came from memory this contract knows nothing about.
inline HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) return S_OK;
    if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
    if ((array->fFeatures & FADF_CREATEVECTOR) == 0 || array->cDims != 1) return E_INVALIDARG;
    const ULONG count = array->rgsabound[0].cElements;
    if ((array->fFeatures & FADF_BSTR) != 0) {
        auto* strings = static_cast<BSTR*>(array->pvData);
        for (ULONG i = 0; i < count; ++i) SysFreeString(strings[i]);
    } else if ((array->fFeatures & FADF_UNKNOWN) != 0) {
        auto* objects = static_cast<IUnknown**>(array->pvData);
        for (ULONG i = 0; i < count; ++i)
            if (objects[i] != nullptr) objects[i]->Release();
    } else if ((array->fFeatures & FADF_VARIANT) != 0) {
        auto* variants = static_cast<VARIANT*>(array->pvData);
        for (ULONG i = 0; i < count; ++i) VariantClear(&variants[i]);
    }
    std::free(orvek_oleauto::BlockOf(array));
    return S_OK;
}

// A deep copy of a vector: strings, objects and variants are copied, not
// shared. Null target and E_OUTOFMEMORY when any part cannot be had.
inline HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** target) {
    if (target == nullptr) return E_INVALIDARG;
    *target = nullptr;
    if (source == nullptr) return S_OK;
    VARTYPE type;
    if (source->cDims != 1 || FAILED(SafeArrayGetVartype(source, &type))) return E_INVALIDARG;
    if (orvek_oleauto::ElementSize(type) != source->cbElements) return E_INVALIDARG;
    const ULONG count = source->rgsabound[0].cElements;
    SAFEARRAY* copy = SafeArrayCreateVector(type, source->rgsabound[0].lLbound, count);
    if (copy == nullptr) return E_OUTOFMEMORY;
    if (type == VT_BSTR) {
        auto* from = static_cast<BSTR*>(source->pvData);
        auto* to = static_cast<BSTR*>(copy->pvData);
        for (ULONG i = 0; i < count; ++i) {
            if (from[i] == nullptr) continue;
            to[i] = SysAllocStringLen(from[i], SysStringLen(from[i]));
            if (to[i] == nullptr) {
                SafeArrayDestroy(copy);
                return E_OUTOFMEMORY;
            }
        }
    } else if (type == VT_UNKNOWN) {
        auto* from = static_cast<IUnknown**>(source->pvData);
        auto* to = static_cast<IUnknown**>(copy->pvData);
        for (ULONG i = 0; i < count; ++i)
            if ((to[i] = from[i]) != nullptr) to[i]->AddRef();
    } else if (type == VT_VARIANT) {
        auto* from = static_cast<VARIANT*>(source->pvData);
        auto* to = static_cast<VARIANT*>(copy->pvData);
        for (ULONG i = 0; i < count; ++i) {
            HRESULT copied = VariantCopy(&to[i], &from[i]);
            if (FAILED(copied)) {
                SafeArrayDestroy(copy);
                return copied;
            }
        }
    } else {
        std::memcpy(copy->pvData, source->pvData, static_cast<size_t>(count) * copy->cbElements);
    }
    *target = copy;
    return S_OK;
}

// ---------------------------------------------------------------- VARIANT

inline void VariantInit(VARIANT* variant) {
    variant->vt = VT_EMPTY;
    variant->wReserved1 = variant->wReserved2 = variant->wReserved3 = 0;
}

namespace orvek_oleauto {

// Whether a variant type is one this layer can clear and copy.
inline bool IsKnownType(VARTYPE type) {
    if ((type & VT_BYREF) != 0) return true;
    if ((type & VT_ARRAY) != 0) return ElementSize(static_cast<VARTYPE>(type & ~VT_ARRAY)) != 0;
    return type == VT_EMPTY || type == VT_NULL || ElementSize(type) != 0;
}

}  // namespace orvek_oleauto

// Frees what the variant owns (a string, an array, an object reference) and
// leaves it empty. A by-reference variant owns nothing.
inline HRESULT VariantClear(VARIANT* variant) {
    if (variant == nullptr) return E_INVALIDARG;
    const VARTYPE type = variant->vt;
    if (!orvek_oleauto::IsKnownType(type)) return DISP_E_BADVARTYPE;
    if ((type & VT_BYREF) == 0) {
        if ((type & VT_ARRAY) != 0) {
            HRESULT destroyed = SafeArrayDestroy(variant->parray);
            if (FAILED(destroyed)) return destroyed;
        } else if (type == VT_BSTR) {
            SysFreeString(variant->bstrVal);
        } else if (type == VT_UNKNOWN && variant->punkVal != nullptr) {
            variant->punkVal->Release();
        }
    }
    VariantInit(variant);
    return S_OK;
}

// Clears the target, then makes it a deep copy of the source. On failure the
// target is left empty.
inline HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
    if (target == nullptr || source == nullptr) return E_INVALIDARG;
    if (target == source) return S_OK;
    if (!orvek_oleauto::IsKnownType(source->vt)) return DISP_E_BADVARTYPE;
    HRESULT cleared = VariantClear(target);
    if (FAILED(cleared)) return cleared;
    VARIANT copy = *source;
    const VARTYPE type = source->vt;
    if ((type & VT_BYREF) == 0) {
        if ((type & VT_ARRAY) != 0) {
            HRESULT copied = SafeArrayCopy(source->parray, &copy.parray);
            if (FAILED(copied)) return copied;
        } else if (type == VT_BSTR && source->bstrVal != nullptr) {
            copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
            if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
        } else if (type == VT_UNKNOWN && source->punkVal != nullptr) {
            source->punkVal->AddRef();
        }
    }
    *target = copy;
    return S_OK;
}

#endif
