#pragma once

// The version the tool reports with -v and in its usage text.
constexpr const char *harvelVersion = "3.01";
