// zexdoc and zexall, one test per instruction group. Each run loads the
// program fresh, leaves only the chosen group in its table and runs it to the
// end; the group passes when the program reports "OK" for it. zexdoc checks
// the documented flags only, zexall every flag bit.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cpm_shim.h"
#include "shared_data.h"

namespace {

struct ZexCase {
    std::string program;      // "Zexdoc" or "Zexall"
    std::string file;         // under the shared folder
    int index = -1;           // group number; -1: the program file is missing
    uint16_t descriptor = 0;  // address of the group's test descriptor
    std::string name;         // test name: index and group name
    std::string title;        // the group's name as the program prints it
};

void PrintTo(const ZexCase &c, std::ostream *os) { *os << c.title; }

// "<adc,sbc> hl,<bc,de,hl,sp>...." -> "adc_sbc_hl_bc_de_hl_sp"
std::string identifier(const std::string &text) {
    std::string id;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!id.empty() && id.back() != '_')
            id += '_';
    }
    while (!id.empty() && id.back() == '_') id.pop_back();
    return id;
}

// One case per entry of the program's group table; a single skipping case
// when the file is absent.
std::vector<ZexCase> casesFor(const std::string &program, const std::string &file) {
    const auto path = zphtest::sharedFile(file);
    std::vector<ZexCase> cases;
    cpm::Shim shim;
    if (std::filesystem::exists(path) && shim.load(zphtest::readFile(path))) {
        const std::vector<uint16_t> groups = shim.zexGroups();
        for (size_t i = 0; i < groups.size(); ++i) {
            char prefix[24];
            std::snprintf(prefix, sizeof prefix, "%02zu_", i);
            std::string title = shim.zexGroupName(groups[i]);
            while (!title.empty() && title.back() == '.') title.pop_back();
            cases.push_back({program, file, static_cast<int>(i), groups[i],
                             prefix + identifier(title), program + " " + title});
        }
    }
    if (cases.empty()) cases.push_back({program, file, -1, 0, "ProgramMissing", program + " not found"});
    return cases;
}

// Far more than the longest group needs (about 20 billion T-states); a core
// that loops forever fails here instead of hanging the run.
constexpr uint64_t kGroupBudget = 100'000'000'000ull;

class Zex : public ::testing::TestWithParam<ZexCase> {};

TEST_P(Zex, Group) {
    const ZexCase &c = GetParam();
    const auto path = zphtest::sharedFile(c.file);
    ZPH_REQUIRE_SHARED(path);
    ASSERT_GE(c.index, 0) << path.string() << " holds no group table at 0x013A";

    auto shim = std::make_unique<cpm::Shim>();
    ASSERT_TRUE(shim->load(zphtest::readFile(path)));
    const std::vector<uint16_t> groups = shim->zexGroups();
    ASSERT_LT(static_cast<size_t>(c.index), groups.size());
    ASSERT_EQ(groups[c.index], c.descriptor);
    shim->zexSelect(c.descriptor);

    const bool finished = shim->run(kGroupBudget);
    RecordProperty("tstates", std::to_string(shim->tstates));
    RecordProperty("instructions", std::to_string(shim->instructions));

    // The output is the banner line, the group's line, then "Tests complete".
    const std::string &out = shim->output;
    const std::string name = shim->zexGroupName(c.descriptor);
    const size_t start = out.find(name);
    std::string verdict;
    if (start != std::string::npos) {
        const size_t end = out.find_first_of("\r\n", start);
        verdict = out.substr(start + name.size(),
                             end == std::string::npos ? std::string::npos : end - start - name.size());
        while (!verdict.empty() && verdict.back() == ' ') verdict.pop_back();
    }
    EXPECT_TRUE(finished) << "no return to CP/M after " << shim->tstates << " T-states, PC = 0x"
                          << std::hex << shim->cpu.pc;
    EXPECT_TRUE(verdict.size() >= 2 && verdict.compare(verdict.size() - 2, 2, "OK") == 0)
        << c.program << " group " << c.index << " (" << name << ") did not pass; output:\n"
        << out;
}

std::string caseName(const ::testing::TestParamInfo<ZexCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Zexdoc, Zex,
                         ::testing::ValuesIn(casesFor("Zexdoc", "testdata/z80/zex/zexdoc.com")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Zexall, Zex,
                         ::testing::ValuesIn(casesFor("Zexall", "testdata/z80/zex/zexall.com")),
                         caseName);

}  // namespace
