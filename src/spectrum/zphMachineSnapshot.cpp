#include "zphMachineSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "cores/core48k.h"
#include "zphJsonText.h"

using nlohmann::json;

namespace {

constexpr size_t kBankSize = 16384;
constexpr size_t kMaxBanks = 8;
// The AY-3-8912's register widths.
constexpr uint8_t kAyMask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

// A JSON value as a number of type T: integers keep their low bits, as a
// number object's narrower accessor does; a boolean is 0 or 1; anything else
// is 0.
template <class T>
T number(const json &v) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) return static_cast<T>(v.get<uint64_t>());
        return static_cast<T>(v.get<int64_t>());
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if constexpr (std::is_floating_point_v<T>) {
            const double limit = std::numeric_limits<T>::max();
            return static_cast<T>(std::isfinite(d) ? std::clamp(d, -limit, limit) : 0.0);
        }
        if (!std::isfinite(d) || d <= -9.2e18 || d >= 9.2e18) return T{};
        return static_cast<T>(static_cast<int64_t>(d));
    }
    if (v.is_boolean()) return static_cast<T>(v.get<bool>() ? 1 : 0);
    return T{};
}

const json &member(const json &object, const char *key) {
    static const json none;
    if (!object.is_object()) return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

std::string text(const json &object, const char *key) {
    const json &v = member(object, key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

// The JSON form of each type of field: encode writes it; given tells whether
// a value of an optional field is there; decode reads it, missing or
// mistyped parts as zero.
template <class T>
json encode(const T &v) {
    return json(v);  // a number, or the list of sound sums
}
json encode(const zphSnapshotAyRegisters &r) { return {{"r", r}}; }

template <class T>
bool given(const json &v, std::type_identity<T>) {
    return v.is_number();
}
bool given(const json &v, std::type_identity<zphSnapshotAyRegisters>) { return member(v, "r").is_array(); }
bool given(const json &v, std::type_identity<zphSnapshotUpd765State>) { return v.is_object(); }

template <class T>
T decode(const json &v, std::type_identity<T>) {
    return number<T>(v);
}

std::vector<double> decode(const json &v, std::type_identity<std::vector<double>>) {
    // More entries than any family has are a broken snapshot anyway; keep
    // one more than the most so that the check refuses it.
    std::vector<double> out;
    if (v.is_array())
        for (size_t i = 0; i < v.size() && i < 5; ++i) out.push_back(v[i].is_number() ? v[i].get<double>() : 0.0);
    return out;
}

zphSnapshotAyRegisters decode(const json &v, std::type_identity<zphSnapshotAyRegisters>) {
    const json &r = member(v, "r");
    zphSnapshotAyRegisters regs{};
    // An entry as a byte: its low 8 bits, 0 when it is not a number.
    for (size_t i = 0; r.is_array() && i < r.size() && i < regs.size(); ++i) {
        if (r[i].is_number_integer()) {
            regs[i] = static_cast<uint8_t>(r[i].get<int64_t>());
        } else if (r[i].is_number_float()) {
            const double d = r[i].get<double>();
            regs[i] = std::isfinite(d) && std::fabs(d) < 1e18 ? static_cast<uint8_t>(static_cast<int64_t>(d)) : 0;
        }
    }
    return regs;
}

zphSnapshotUpd765State decode(const json &v, std::type_identity<zphSnapshotUpd765State>) {
    // Lists of numbers; an entry that is not one reads as 0, a number beyond
    // int as the nearest int. No array is longer than the controller's
    // widest (its transfer position), and there are no more names than the
    // controller has, with room to spare.
    constexpr size_t kMaxNames = 64, kMaxValues = 16;
    zphSnapshotUpd765State state;
    if (!v.is_object()) return state;
    for (const auto &[key, item] : v.items()) {
        // A lone number is a list of one.
        const json values = item.is_number() ? json::array({item}) : item;
        if (!values.is_array()) continue;
        if (state.size() == kMaxNames) break;
        std::vector<int> &out = state[key];
        for (size_t i = 0; i < values.size() && i < kMaxValues; ++i) {
            const json &e = values[i];
            if (e.is_number_integer()) {
                const int64_t w = e.is_number_unsigned() ? int64_t(std::min<uint64_t>(e.get<uint64_t>(), INT32_MAX))
                                                         : e.get<int64_t>();
                out.push_back(static_cast<int>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX)));
            } else {
                const double d = e.is_number() ? e.get<double>() : 0.0;
                out.push_back(std::isfinite(d) ? static_cast<int>(std::clamp(d, -2147483648.0, 2147483647.0)) : 0);
            }
        }
    }
    return state;
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A snapshot part (zphSnapshotCpu, zphSnapshotSpectrum) to and from its JSON
// object, by its list: an optional field is written only when it is there.
template <class Part>
json partToJson(const Part &part) {
    json out = json::object();
    Part::forEachField([&](auto field, auto m, auto) {
        const auto &value = part.*m;
        if constexpr (IsOptional<std::remove_cvref_t<decltype(value)>>::value) {
            if (value) out[field.key] = encode(*value);
        } else {
            out[field.key] = encode(value);
        }
    });
    return out;
}

template <class Part>
void partFromJson(const json &object, Part &part) {
    Part::forEachField([&](auto field, auto m, auto) {
        auto &value = part.*m;
        using T = std::remove_cvref_t<decltype(value)>;
        const json &v = member(object, field.key);
        if constexpr (IsOptional<T>::value) {
            using V = typename T::value_type;
            if (given(v, std::type_identity<V>{})) value = decode(v, std::type_identity<V>{});
        } else {
            value = decode(v, std::type_identity<T>{});
        }
    });
}

// The Base64 length of n bytes.
constexpr size_t base64Length(size_t n) { return (n + 2) / 3 * 4; }

// Whether a value is a text longer than the Base64 of `most` bytes.
bool longerThan(const json &v, size_t most) {
    return v.is_string() && v.get_ref<const std::string &>().size() > base64Length(most);
}

// Decoded bytes of a Base64 text no longer than that of `most` bytes (which
// may still give two bytes more), or nothing when the value is not one.
std::optional<std::vector<uint8_t>> bounded(const json &v, size_t most) {
    if (!v.is_string() || longerThan(v, most)) return std::nullopt;
    return zphBase64Decode(v.get_ref<const std::string &>());
}

std::string format(const char *pattern, auto... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

// Sound samples already written when the beam reaches frame T-state `so`:
// a sample is written in the T-state in which its boundary falls.
int32_t samplesBefore(int32_t so, double sampleT) {
    if (so <= 0) return 0;
    return static_cast<int32_t>(std::floor((so - 1) / sampleT)) + 1;
}

// The next sample boundary and free sample slot at frame T-state s.so.
void placeSoundClock(zphSnapshotSpectrum &s, const zphSnapshotFamily &family) {
    const int32_t k = std::min(samplesBefore(s.so, family.sampleT), kZphAudioSamples / 2);
    s.soundIndex = std::min(2 * k, kZphAudioSamples - 2);
    s.soc = static_cast<float>(k * family.sampleT);
}

}  // namespace

int32_t zphSnapshotFrameT(const zphSnapshotSpectrum &s, const zphSnapshotFamily &family) {
    const int64_t at = int64_t{s.line} * family.lineT + s.t + std::max<int32_t>(s.T, 0);
    const int64_t frame = zphFrameLength(family);
    return static_cast<int32_t>((at % frame + frame) % frame);
}

void zphSetSnapshotFrameT(zphSnapshotSpectrum &s, const zphSnapshotFamily &family, int32_t frameT) {
    const int32_t frame = zphFrameLength(family);
    const int32_t at = (frameT % frame + frame) % frame;
    s.line = at / family.lineT;
    s.t = at % family.lineT;
    s.T = 0;
    s.so = at;
    placeSoundClock(s, family);
}

const std::vector<uint8_t> *zphMachineSnapshot::bank(size_t index) const {
    if (index >= memory.size() || memory[index].empty()) return nullptr;
    return &memory[index];
}

void zphMachineSnapshot::setBank(size_t index, std::span<const uint8_t> data) {
    if (memory.size() <= index) memory.resize(index + 1);
    memory[index].assign(data.begin(), data.end());
}

json zphMachineSnapshot::toJson() const {
    json j;
    j["model"] = {{"arch", model.arch}, {"model", model.model}, {"submodel", model.submodel}};
    j["cpu"] = partToJson(cpu);
    j["spectrum"] = partToJson(spectrum);
    json mem = json::object();
    for (size_t i = 0; i < memory.size(); ++i)
        if (!memory[i].empty()) mem[format("ram%d", static_cast<int>(i))] = zphBase64Encode(memory[i]);
    j["memory"] = std::move(mem);
    j["thumb"] = {{"w", thumb.w}, {"h", thumb.h}, {"payload", zphBase64Encode(thumb.payload)}};
    return j;
}

zphMachineSnapshot zphMachineSnapshot::fromJson(const json &j) {
    zphMachineSnapshot snap;
    const json &m = member(j, "model");
    snap.model.arch = text(m, "arch");
    snap.model.model = text(m, "model");
    snap.model.submodel = text(m, "submodel");
    partFromJson(member(j, "cpu"), snap.cpu);
    partFromJson(member(j, "spectrum"), snap.spectrum);

    const json &mem = member(j, "memory");
    for (size_t i = 0; i < kMaxBanks; ++i) {
        const json &bank = member(mem, format("ram%d", static_cast<int>(i)).c_str());
        if (longerThan(bank, kBankSize)) {
            // Longer than a bank: not decoded, but kept too long, so that
            // the check refuses the snapshot rather than load a zero bank.
            snap.setBank(i, std::vector<uint8_t>(kBankSize + 1, 0));
        } else if (const auto b = bounded(bank, kBankSize); b && !b->empty()) {
            snap.setBank(i, *b);
        }
    }

    // The thumbnail as the machines make it, or none.
    const json &th = member(j, "thumb");
    const uint32_t w = number<uint32_t>(member(th, "w")), h = number<uint32_t>(member(th, "h"));
    if (w == uint32_t{kZphFrameWidth} && h == uint32_t{kZphFrameHeight}) {
        const size_t size = size_t{w} * h * 4;
        auto picture = bounded(member(th, "payload"), size);
        if (picture && picture->size() == size) snap.thumb = {w, h, std::move(*picture)};
    }
    return snap;
}

std::string zphMachineSnapshot::toJsonText() const { return toJson().dump(); }

std::optional<zphMachineSnapshot> zphMachineSnapshot::fromJsonText(std::string_view textIn) {
    const json j = zphParseJson(textIn);
    if (j.is_discarded()) return std::nullopt;
    return fromJson(j);
}

std::string zphCheckSnapshot(zphMachineSnapshot &snap, const zphSnapshotFamily &family) {
    // Refusals first, so that a refused snapshot is left as it was.
    if (snap.model.model != family.model)
        return format("The snapshot is of a \"%s\" machine; this machine is a \"%s\".",
                      snap.model.model.c_str(), family.model);
    if (family.submodel && snap.model.submodel != family.submodel)
        return format("The snapshot is of a \"%s\" machine; this machine is a \"%s\".",
                      snap.model.submodel.c_str(), family.submodel);
    zphSnapshotSpectrum &s = snap.spectrum;
    if (s.line < 0 || s.line >= family.lines || s.t < 0 || s.t >= family.lineT)
        return format("The snapshot's beam position (line %d, T-state %d) lies outside the frame.",
                      static_cast<int>(s.line), static_cast<int>(s.t));
    if (s.soundChannels.size() != static_cast<size_t>(family.channels))
        return format("The snapshot has %d sound channels; this machine has %d.",
                      static_cast<int>(s.soundChannels.size()), family.channels);
    const int im = snap.cpu.imodew & 0xFF;
    if (im > 2) return format("The snapshot's interrupt mode %d does not exist.", im);
    for (size_t i = 0; i < snap.memory.size() && i < static_cast<size_t>(family.banks); ++i)
        if (snap.memory[i].size() > kBankSize)
            return format("RAM bank %d of the snapshot holds more than 16384 bytes.", static_cast<int>(i));

    // Clamps.
    snap.memory.resize(static_cast<size_t>(family.banks));
    for (auto &b : snap.memory) b.resize(kBankSize, 0);

    zphSnapshotCpu &c = snap.cpu;
    c.iffw = static_cast<uint16_t>(((c.iffw & 0xFF) ? 1 : 0) | ((c.iffw >> 8) ? 0x100 : 0));
    c.flags &= Z80_FLAG_HALTED | Z80_FLAG_M1 | Z80_FLAG_IFF2_READ;
    c.T = std::min<uint32_t>(c.T, kZphSnapshotMaxStep);

    s.border &= 7;
    s.mic = s.mic ? 1 : 0;
    s.ear = s.ear ? 1 : 0;
    s.level = s.level ? 1 : 0;
    s.T = std::clamp<int32_t>(s.T, 0, kZphSnapshotMaxStep);
    s.cassetteT = std::min(s.cassetteT, kZphSnapshotMaxPulse);
    s.frame &= 0x3FFFFFFF;
    for (double &v : s.soundChannels)
        if (!std::isfinite(v) || std::fabs(v) > 1e6) v = 0;
    // The sound clock: T-states into the frame, the next sample boundary and
    // the next free slot of the sample buffer, rebuilt from the beam position
    // when any of them lies outside the frame.
    const int32_t frameT = zphFrameLength(family);
    if (s.so < 0 || s.so > frameT) s.so = s.line * family.lineT + s.t;
    if (!std::isfinite(s.soc) || s.soc < 0 || s.soc > frameT + family.sampleT || s.soundIndex < 0 ||
        s.soundIndex > kZphAudioSamples - 2 || (s.soundIndex & 1))
        placeSoundClock(s, family);

    zphKeepFamilyFields(s, family);
    if (s.aySelect) *s.aySelect &= 0x0F;
    if (s.ay)
        for (size_t i = 0; i < s.ay->size(); ++i) (*s.ay)[i] &= kAyMask[i];
    return {};
}

void zphKeepFamilyFields(zphSnapshotSpectrum &s, const zphSnapshotFamily &family) {
    zphSnapshotSpectrum::forEachField([&](auto field, auto m, auto) {
        constexpr zphSnapshotKept kept = decltype(field)::kept;
        if constexpr (kept != zphSnapshotKept::every) {
            auto &value = s.*m;
            const bool keeps = kept == zphSnapshotKept::paging128 ? family.paging128 : family.paging1f;
            if (!keeps) value.reset();
            else if (kept != zphSnapshotKept::paging1fIfGiven && !value) value.emplace();
        }
    });
}

std::vector<uint8_t> zphFrameSnapshot(const uint32_t palette[16], int flash, const uint8_t *screen,
                                      uint8_t border) {
    _spectrum *record = new _spectrum{};
    std::memcpy(record->palette, palette, sizeof record->palette);
    record->flash = flash;
    std::vector<uint32_t> pixels(kZphFramePixels, 0);
    snap48k(record, pixels.data(), screen, border);
    delete record;
    std::vector<uint8_t> out(pixels.size() * 4);
    std::memcpy(out.data(), pixels.data(), out.size());
    return out;
}

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string zphBase64Encode(std::span<const uint8_t> in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (i < in.size()) {
        const uint32_t v = in[i] << 16 | (i + 1 < in.size() ? in[i + 1] << 8 : 0);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> zphBase64Decode(std::string_view in) {
    int8_t value[256];
    std::memset(value, -1, sizeof value);
    for (int i = 0; i < 64; ++i) value[static_cast<uint8_t>(kBase64[i])] = static_cast<int8_t>(i);
    if (in.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(in.size() / 4 * 3);
    for (size_t i = 0; i < in.size(); i += 4) {
        const bool last = i + 4 == in.size();
        int pad = 0;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const uint8_t ch = static_cast<uint8_t>(in[i + k]);
            if (ch == '=' && last && k >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            if (pad || value[ch] < 0) return std::nullopt;
            v = v << 6 | static_cast<uint32_t>(value[ch]);
        }
        out.push_back(static_cast<uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}
