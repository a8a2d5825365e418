#pragma once

// The one table of watchdog.ini's keys: where each setting lives in the
// file, how its value is spelled there, its default, and the member of
// Settings that holds it. Start-up, the dialog's save and the reading for one
// session are loops over this table (core/settings.cpp); a key is added as
// one row here plus its Settings member.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/defaults.h"
#include "core/settings.h"

namespace pingard {

// Where a key's value lives in Settings. row is the host's row (0-based) for
// a key of the host sections and 0 for any other.
template <typename T>
struct SettingsField {
  T& (*Of)(Settings& settings, size_t row);
  const T& (*In)(const Settings& settings, size_t row);
};

// A member of Settings, or of a member of it: Member<&Settings::PingInterval>(),
// Member<&Settings::Guard, &ResetGuardSettings::MaxPerHour>().
// clang-format off
template <auto... Path>
constexpr auto Member() {
  using T = std::remove_cvref_t<decltype((std::declval<Settings&>() .* ... .* Path))>;
  return SettingsField<T>{[](Settings& s, size_t) -> T& { return (s .* ... .* Path); },
                          [](const Settings& s, size_t) -> const T& { return (s .* ... .* Path); }};
}
// clang-format on

// A member of a host's row: HostMember<&HostSettings::Timeout>().
template <auto Path>
constexpr auto HostMember() {
  using T = std::remove_cvref_t<decltype(std::declval<HostSettings&>().*Path)>;
  return SettingsField<T>{
      [](Settings& s, size_t row) -> T& { return s.Hosts[row].*Path; },
      [](const Settings& s, size_t row) -> const T& { return s.Hosts[row].*Path; }};
}

// A member of a further ladder step ([ResetStep2] is row 0, [ResetStep3] row 1):
// StepMember<&ResetStepSettings::HostName>(),
// StepMember<&ResetStepSettings::Restart, &RestartSettings::Port>().
// clang-format off
template <auto... Path>
constexpr auto StepMember() {
  using T = std::remove_cvref_t<decltype((std::declval<ResetStepSettings&>() .* ... .* Path))>;
  return SettingsField<T>{
      [](Settings& s, size_t row) -> T& { return (s.Steps[row] .* ... .* Path); },
      [](const Settings& s, size_t row) -> const T& { return (s.Steps[row] .* ... .* Path); }};
}
// clang-format on

// An integer. Text that is no number reads as Default (the profile layer's
// rule); a number outside [Least, Most] would switch something off (a
// worker that never probes again, a probe that never ends) and is read as
// Default too, with a warning.
struct NumberKey {
  SettingsField<int32_t> Field;
  int32_t Default;
  int32_t Least = std::numeric_limits<int32_t>::min();
  int32_t Most = std::numeric_limits<int32_t>::max();
};

// 0 or 1 in the file; any other number reads as 1, text as the default.
struct FlagKey {
  SettingsField<bool> Field;
  // Per row for a key of the host sections; a key outside them has the
  // same value in every place.
  std::array<bool, kHostCount> Default;
};

constexpr std::array<bool, kHostCount> EveryRow(bool value) {
  return {value, value, value, value};
}

// Any text, as the file holds it.
struct TextKey {
  SettingsField<std::string> Field;
  const char* Default;
  // A key of the host sections whose default is the edition's value for
  // the row (the display names): Default is not used then.
  const std::array<std::string, kHostCount> EditionDefaults::*EditionDefault = nullptr;
  // A text of a given form: another one reads as empty, with a warning that
  // names the form (Form). nullptr: any text.
  bool (*Allowed)(std::string_view text) = nullptr;
  const char* Form = nullptr;
};

// One of a few names, matched without regard to case. Another one reads as
// the first, with a warning that quotes it.
// row as for SettingsField.
struct ChoiceKey {
  std::span<const char* const> Choices;
  std::string (*Get)(const Settings& settings, size_t row);  // what is written
  // choice: an index into Choices, or Choices.size() for none (Optional).
  void (*Set)(Settings& settings, size_t row, size_t choice);
  // The file's text is read in upper case (the choices are), and the
  // warning quotes it so.
  bool UpperCase = false;
  // An empty text (or none) is no choice, and another one reads as none
  // too, with a warning; Get gives "" for none. A step's Method: without
  // one the step is not on the ladder.
  bool Optional = false;
};

using SettingsValue = std::variant<NumberKey, FlagKey, TextKey, ChoiceKey>;

// Which keys are written when.
enum class KeyOrigin {
  // A key of the first program: start-up reads it and writes it back, the
  // dialog's save always writes it.
  Original,
  // Added beside the original keys: start-up reads it and never writes it,
  // the dialog's save writes it only when the file already has it or its
  // value is not Settings' default, so that a file without the added keys
  // stays as it is.
  Added,
};

// Where a key is: in one section, in each host's, or in each further
// ladder step's.
enum class KeyPlaces {
  Once,
  PerHost,  // Host1..Host4 (rows 0 to 3)
  PerStep,  // ResetStep2, ResetStep3 (rows 0 and 1)
};

struct SettingsKey {
  // For a key of the host or step sections: the prefix the number completes,
  // "Host" for Host1..Host4 (the row, 1-based), "ResetStep" for ResetStep2
  // and ResetStep3 (the ladder step).
  const char* Section;
  KeyPlaces Places;
  const char* Name;
  KeyOrigin Origin;
  // Put in force with this group. The dialog's save writes the keys of the
  // host sections row by row (SettingsGroup::Host); start-up's order for
  // them is its own (core/settings.cpp).
  SettingsGroup Group;
  SettingsValue Value;
  // The spelling the dialog's save writes, where it is not Name's (key names
  // are matched without regard to case, so both are one key).
  const char* DialogName = nullptr;
};

// Every key but the script's, in the order the dialog's save writes them:
// first the original ones, then the added ones group by group.
std::span<const SettingsKey> SettingsKeys();

// How many places a key has: 1, kHostCount or kMaxResetSteps - 1; its
// places are the rows 0 up to that (a key of one place: row -1 or 0 alike).
int32_t PlaceCount(const SettingsKey& key);

// The section of a key (row: the host's or step's, 0-based, or -1 for a key
// of one section).
std::string SectionOf(const SettingsKey& key, int32_t row);

}  // namespace pingard
