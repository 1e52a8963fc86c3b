#include "zphMachineSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "cores/core48k.h"

using nlohmann::json;

namespace {

constexpr size_t kBankSize = 16384;
constexpr size_t kMaxBanks = 8;
// The AY-3-8912's register widths.
constexpr uint8_t kAyMask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

template <class T>
T number(const json &object, const char *key) {
    if (!object.is_object()) return T{};
    const auto it = object.find(key);
    if (it == object.end()) return T{};
    if (it->is_number_integer()) {
        // Wider values keep their low bits, as a number object's narrower
        // accessor does.
        if (it->is_number_unsigned()) return static_cast<T>(it->get<uint64_t>());
        return static_cast<T>(it->get<int64_t>());
    }
    if (it->is_number_float()) {
        const double v = it->get<double>();
        if constexpr (std::is_floating_point_v<T>) {
            const double limit = std::numeric_limits<T>::max();
            return static_cast<T>(std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0);
        }
        if (!std::isfinite(v) || v <= -9.2e18 || v >= 9.2e18) return T{};
        return static_cast<T>(static_cast<int64_t>(v));
    }
    if (it->is_boolean()) return static_cast<T>(it->get<bool>() ? 1 : 0);
    return T{};
}

const json &member(const json &object, const char *key) {
    static const json none;
    if (!object.is_object()) return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// An array entry as a byte: its low 8 bits, 0 when it is not a number.
uint8_t byteOf(const json &v) {
    if (v.is_number_integer()) return static_cast<uint8_t>(v.get<int64_t>());
    if (v.is_number_float()) {
        const double d = v.get<double>();
        return std::isfinite(d) && std::fabs(d) < 1e18 ? static_cast<uint8_t>(static_cast<int64_t>(d)) : 0;
    }
    return 0;
}

std::string text(const json &object, const char *key) {
    const json &v = member(object, key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

std::vector<uint8_t> bytes(const json &object, const char *key) {
    const json &v = member(object, key);
    if (!v.is_string()) return {};
    auto decoded = zphBase64Decode(v.get_ref<const std::string &>());
    return decoded ? std::move(*decoded) : std::vector<uint8_t>{};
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

}  // namespace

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
    j["cpu"] = {{"bc", cpu.bc},         {"de", cpu.de},     {"hl", cpu.hl},   {"af", cpu.af},
                {"sp", cpu.sp},         {"ix", cpu.ix},     {"iy", cpu.iy},   {"pc", cpu.pc},
                {"bcp", cpu.bcp},       {"dep", cpu.dep},   {"hlp", cpu.hlp}, {"afp", cpu.afp},
                {"tm", cpu.tm},         {"aux", cpu.aux},   {"iffw", cpu.iffw},
                {"imodew", cpu.imodew}, {"ir", cpu.ir},     {"mptr", cpu.mptr},
                {"flags", cpu.flags},   {"T", cpu.T}};
    const zphSnapshotSpectrum &s = spectrum;
    json sp = {{"border", s.border}, {"fg", s.fg},         {"bg", s.bg},
               {"line", s.line},     {"t", s.t},           {"T", s.T},
               {"M", s.M},           {"frame", s.frame},   {"so", s.so},
               {"soundIndex", s.soundIndex},               {"soc", s.soc},
               {"pixel", s.pixel},   {"attr", s.attr},     {"pl", s.pl},
               {"al", s.al},         {"mic", s.mic},       {"ear", s.ear},
               {"joyState", s.joyState},                   {"level", s.level},
               {"cassetteT", s.cassetteT},                 {"soundChannels", s.soundChannels}};
    if (s.memory7f) sp["memory7f"] = *s.memory7f;
    if (s.aySelect) sp["aySelect"] = *s.aySelect;
    if (s.ay) sp["ay"] = {{"r", *s.ay}};
    if (s.memory1f) sp["memory1f"] = *s.memory1f;
    if (s.upd765) sp["upd765"] = *s.upd765;
    j["spectrum"] = std::move(sp);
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

    const json &c = member(j, "cpu");
    zphSnapshotCpu &cpu = snap.cpu;
    cpu.bc = number<uint16_t>(c, "bc");
    cpu.de = number<uint16_t>(c, "de");
    cpu.hl = number<uint16_t>(c, "hl");
    cpu.af = number<uint16_t>(c, "af");
    cpu.sp = number<uint16_t>(c, "sp");
    cpu.ix = number<uint16_t>(c, "ix");
    cpu.iy = number<uint16_t>(c, "iy");
    cpu.pc = number<uint16_t>(c, "pc");
    cpu.bcp = number<uint16_t>(c, "bcp");
    cpu.dep = number<uint16_t>(c, "dep");
    cpu.hlp = number<uint16_t>(c, "hlp");
    cpu.afp = number<uint16_t>(c, "afp");
    cpu.tm = number<uint16_t>(c, "tm");
    cpu.aux = number<uint16_t>(c, "aux");
    cpu.iffw = number<uint16_t>(c, "iffw");
    cpu.imodew = number<uint16_t>(c, "imodew");
    cpu.ir = number<uint16_t>(c, "ir");
    cpu.mptr = number<uint16_t>(c, "mptr");
    cpu.flags = number<uint8_t>(c, "flags");
    cpu.T = number<uint32_t>(c, "T");

    const json &sp = member(j, "spectrum");
    zphSnapshotSpectrum &s = snap.spectrum;
    s.border = number<uint8_t>(sp, "border");
    s.fg = number<uint32_t>(sp, "fg");
    s.bg = number<uint32_t>(sp, "bg");
    s.line = number<int32_t>(sp, "line");
    s.t = number<int32_t>(sp, "t");
    s.T = number<int32_t>(sp, "T");
    s.M = number<int32_t>(sp, "M");
    s.frame = number<int32_t>(sp, "frame");
    s.so = number<int32_t>(sp, "so");
    s.soundIndex = number<int32_t>(sp, "soundIndex");
    s.soc = number<float>(sp, "soc");
    s.pixel = number<uint8_t>(sp, "pixel");
    s.attr = number<uint8_t>(sp, "attr");
    s.pl = number<uint8_t>(sp, "pl");
    s.al = number<uint8_t>(sp, "al");
    s.mic = number<uint8_t>(sp, "mic");
    s.ear = number<uint8_t>(sp, "ear");
    s.joyState = number<uint8_t>(sp, "joyState");
    s.level = number<uint32_t>(sp, "level");
    s.cassetteT = number<uint32_t>(sp, "cassetteT");
    const json &channels = member(sp, "soundChannels");
    if (channels.is_array()) {
        // More entries than any family has are a broken snapshot anyway;
        // keep one more than the most so that the check refuses it.
        for (size_t i = 0; i < channels.size() && i < 5; ++i)
            s.soundChannels.push_back(channels[i].is_number() ? channels[i].get<double>() : 0.0);
    }
    if (member(sp, "memory7f").is_number()) s.memory7f = number<uint8_t>(sp, "memory7f");
    if (member(sp, "aySelect").is_number()) s.aySelect = number<uint8_t>(sp, "aySelect");
    const json &r = member(member(sp, "ay"), "r");
    if (r.is_array()) {
        std::array<uint8_t, 16> regs{};
        for (size_t i = 0; i < r.size() && i < 16; ++i)
            regs[i] = byteOf(r[i]);
        s.ay = regs;
    }
    if (member(sp, "memory1f").is_number()) s.memory1f = number<uint8_t>(sp, "memory1f");
    const json &fdc = member(sp, "upd765");
    if (fdc.is_object()) {
        // Lists of numbers; an entry that is not one reads as 0, a number
        // beyond int as the nearest int. No array is longer than the
        // controller's widest (its transfer position).
        std::map<std::string, std::vector<int>> state;
        for (const auto &[key, item] : fdc.items()) {
            // A lone number is a list of one.
            const json values = item.is_number() ? json::array({item}) : item;
            if (!values.is_array()) continue;
            std::vector<int> &out = state[key];
            for (size_t i = 0; i < values.size() && i < 16; ++i) {
                const json &v = values[i];
                double d = v.is_number() ? v.get<double>() : 0.0;
                if (v.is_number_integer()) {
                    const int64_t w = v.is_number_unsigned() ? int64_t(std::min<uint64_t>(v.get<uint64_t>(), INT32_MAX))
                                                             : v.get<int64_t>();
                    out.push_back(static_cast<int>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX)));
                } else {
                    out.push_back(std::isfinite(d) ? static_cast<int>(std::clamp(d, -2147483648.0, 2147483647.0)) : 0);
                }
            }
        }
        s.upd765 = std::move(state);
    }

    const json &mem = member(j, "memory");
    for (size_t i = 0; i < kMaxBanks; ++i) {
        std::vector<uint8_t> b = bytes(mem, format("ram%d", static_cast<int>(i)).c_str());
        if (!b.empty()) snap.setBank(i, b);
    }

    const json &th = member(j, "thumb");
    snap.thumb.w = number<uint32_t>(th, "w");
    snap.thumb.h = number<uint32_t>(th, "h");
    snap.thumb.payload = bytes(th, "payload");
    return snap;
}

std::string zphMachineSnapshot::toJsonText() const { return toJson().dump(); }

std::optional<zphMachineSnapshot> zphMachineSnapshot::fromJsonText(std::string_view textIn) {
    json j = json::parse(textIn.begin(), textIn.end(), nullptr, false);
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
            return format("RAM bank %d of the snapshot holds %d bytes, not 16384.", static_cast<int>(i),
                          static_cast<int>(snap.memory[i].size()));

    // Clamps.
    snap.memory.resize(static_cast<size_t>(family.banks));
    for (auto &b : snap.memory) b.resize(kBankSize, 0);

    zphSnapshotCpu &c = snap.cpu;
    c.iffw = static_cast<uint16_t>(((c.iffw & 0xFF) ? 1 : 0) | ((c.iffw >> 8) ? 0x100 : 0));
    c.flags &= 0x03;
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
    const int32_t frameT = family.lines * family.lineT;
    const int32_t samples = kZphAudioSamples / 2;
    if (s.so < 0 || s.so > frameT) s.so = s.line * family.lineT + s.t;
    if (!std::isfinite(s.soc) || s.soc < 0 || s.soc > frameT + family.sampleT || s.soundIndex < 0 ||
        s.soundIndex > kZphAudioSamples - 2 || (s.soundIndex & 1)) {
        const int32_t k = std::min(samplesBefore(s.so, family.sampleT), samples);
        s.soundIndex = std::min(2 * k, kZphAudioSamples - 2);
        s.soc = static_cast<float>(k * family.sampleT);
    }

    if (family.paging128) {
        s.memory7f = s.memory7f.value_or(0);
        s.aySelect = static_cast<uint8_t>(s.aySelect.value_or(0) & 0x0F);
        std::array<uint8_t, 16> regs = s.ay.value_or(std::array<uint8_t, 16>{});
        for (int i = 0; i < 16; ++i) regs[i] &= kAyMask[i];
        s.ay = regs;
    } else {
        s.memory7f.reset();
        s.aySelect.reset();
        s.ay.reset();
    }
    if (family.paging1f) s.memory1f = s.memory1f.value_or(0);
    else s.memory1f.reset();
    if (!family.paging1f) s.upd765.reset();
    return {};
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
