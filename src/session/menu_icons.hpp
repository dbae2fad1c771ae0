#pragma once
// The icons of the menu groups: two SVG path strings each, in a 1024 by 1024
// square, the first the outline and the second the inner detail. Both are
// filled with the non-zero rule, so holes run against their outline.
#include <string_view>

namespace zu::session::icons {

// A calendar sheet: rounded frame, header band, two binder rings on the top edge.
inline constexpr std::string_view kPlanningFirst =
    "M160 160H864A64 64 0 0 1 928 224V896A64 64 0 0 1 864 960H160A64 64 0 0 1 96 896V224"
    "A64 64 0 0 1 160 160ZM160 352V896H864V352Z"
    "M256 96A32 32 0 0 1 320 96V224A32 32 0 0 1 256 224Z"
    "M704 96A32 32 0 0 1 768 96V224A32 32 0 0 1 704 224Z";

// A checklist on the sheet: a tick and three bars, the last one short.
inline constexpr std::string_view kPlanningSecond =
    "M224 496L272 448L320 496L416 400L464 448L320 592Z"
    "M544 464H768A32 32 0 0 1 768 528H544A32 32 0 0 1 544 464Z"
    "M256 640H768A32 32 0 0 1 768 704H256A32 32 0 0 1 256 640Z"
    "M256 784H544A32 32 0 0 1 544 848H256A32 32 0 0 1 256 784Z";

// A gear wheel with a round hole, at the lower right.
inline constexpr std::string_view kUsersFirst =
    "M712 581L714 515A240 240 0 0 1 790 515L792 581A176 176 0 0 1 845 603L893 558"
    "A240 240 0 0 1 946 611L901 659A176 176 0 0 1 923 712L989 714A240 240 0 0 1 989 790"
    "L923 792A176 176 0 0 1 901 845L946 893A240 240 0 0 1 893 946L845 901"
    "A176 176 0 0 1 792 923L790 989A240 240 0 0 1 714 989L712 923A176 176 0 0 1 659 901"
    "L611 946A240 240 0 0 1 558 893L603 845A176 176 0 0 1 581 792L515 790"
    "A240 240 0 0 1 515 714L581 712A176 176 0 0 1 603 659L558 611A240 240 0 0 1 611 558"
    "L659 603A176 176 0 0 1 712 581ZM752 664A88 88 0 0 0 752 840A88 88 0 0 0 752 664Z";

// A person's head and shoulders, clear of the gear, and a small ring at the
// gear's centre.
inline constexpr std::string_view kUsersSecond =
    "M400 128A176 176 0 0 1 400 480A176 176 0 0 1 400 128Z"
    "M96 928V800A304 256 0 0 1 538 572A280 280 0 0 0 534 928Z"
    "M752 704A48 48 0 0 1 752 800A48 48 0 0 1 752 704Z"
    "M752 728A24 24 0 0 0 752 776A24 24 0 0 0 752 728Z";

// A frame from (64, 192) to (960, 896) inside a border from (0, 128) to (1024, 960).
inline constexpr std::string_view kDataFirst = "M0 128H1024V960H0ZM64 192V896H960V192Z";

// Two rules across the frame and three short bars at its left edge.
inline constexpr std::string_view kDataSecond =
    "M64 384H960V448H64ZM64 640H960V704H64ZM128 264H320V312H128ZM128 520H320V568H128Z"
    "M128 776H320V824H128Z";

}  // namespace zu::session::icons
