// The kinds and status texts that imported test records get: those the
// Tests report counts, so that imported results are drawn.
//
// A kind is named by its number or its name: 1 unit, 2 integration,
// 3 system, 4 acceptance, 5 scenario (names in any case). Results read
// from a test tool's files get one of three statuses: "Pass", "Fail" and
// "Not Run".
#ifndef TALLYSCOPE_KIV_IMPORT_TEST_KINDS_H_
#define TALLYSCOPE_KIV_IMPORT_TEST_KINDS_H_

#include <cstdint>
#include <string_view>

namespace kiv::import {

inline constexpr int32_t kUnitKind = 1;

inline constexpr std::u16string_view kPassStatus = u"Pass";
inline constexpr std::u16string_view kFailStatus = u"Fail";
inline constexpr std::u16string_view kNotRunStatus = u"Not Run";

// What a kind may be, for messages and help texts.
inline constexpr std::string_view kTestKindChoices =
    "1 to 5, or unit, integration, system, acceptance, scenario";

// The kind `text` names, surrounding spaces aside; false when it names none.
bool ParseTestKind(std::string_view text, int32_t* kind);
// The name of kind 1 to 5 ("unit" ...), "" for any other.
std::string_view TestKindName(int32_t kind);

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_TEST_KINDS_H_
