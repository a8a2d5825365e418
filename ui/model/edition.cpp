#include "ui/model/edition.h"

namespace pingard {

namespace {

constexpr const char* kPublisherLine = "© 2003 Kelvra";
constexpr const char* kWebAddress = "www.kelvra.example";
constexpr const char* kEmailLine = "email: info@kelvra.example";

}  // namespace

Edition Edition104() {
  Edition e;
  e.VersionLine = "verze 1.04";
  e.PublisherLine = kPublisherLine;
  e.RightsLine = "Všechna práva vyhrazena.";
  e.WebLine = kWebAddress;
  e.EmailLine = kEmailLine;
  e.HasBanner = true;
  e.HasLogo = false;
  e.MainClientHeight = 216;
  e.AboutClientHeight = 149;
  e.Defaults = Edition104Defaults();
  return e;
}

Edition Edition10() {
  Edition e;
  e.VersionLine = "verze 1.0";
  e.BuildDateLine = "datum kompilace: 9.5.2003";
  e.PublisherLine = kPublisherLine;
  e.WebLine = std::string("www: ") + kWebAddress;
  e.EmailLine = kEmailLine;
  e.HasBanner = false;
  e.HasLogo = true;
  e.MainClientHeight = 141;
  e.AboutClientHeight = 220;
  e.Defaults = Edition10Defaults();
  return e;
}

}  // namespace pingard
