#include "objects/sysinfo/network_collector.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/unicode.h"
#include "objects/sysinfo/text_util.h"

namespace qorv::sysinfo {
namespace {

constexpr long kArphrdEther = 1;    // interface type of Ethernet in /sys/class/net/*/type
constexpr long kMinimumSpeedMbit = 10;

std::optional<long> ReadNumberFile(const SystemSource& source, const std::string& path) {
  const auto content = source.ReadSmallFile(path, 64);
  if (!content) return std::nullopt;
  const std::string_view text = TrimAsciiSpace(*content);
  long value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Adapter {
  long index;
  std::string mac;
};

}  // namespace

std::optional<std::string> MacText(std::string_view sysfsAddress) {
  const std::string_view text = TrimAsciiSpace(sysfsAddress);
  unsigned bytes[6];
  size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != ':') return std::nullopt;
      ++pos;
    }
    const auto parsed = std::from_chars(text.data() + pos, text.data() + std::min(text.size(), pos + 2), bytes[i], 16);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + std::min(text.size(), pos + 2)) return std::nullopt;
    pos += 2;
  }
  if (pos != text.size()) return std::nullopt;
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                bytes[5]);
  return std::string(mac);
}

void CollectNetworkAdapters(const SystemSource& source, FactSink& sink) {
  std::vector<Adapter> adapters;
  for (const std::string& name : source.ListFolder("/sys/class/net")) {
    const std::string folder = "/sys/class/net/" + name;
    if (ReadNumberFile(source, folder + "/type") != kArphrdEther) continue;
    // A known speed must be 10 Mbit/s or more. Virtual cards and cards
    // without a link report none (the file cannot be read, or says -1);
    // they count when they are real devices, as the card that identifies a
    // virtual machine is one of them. Software interfaces (bridges, tunnels,
    // veth) have no device link.
    const auto speed = ReadNumberFile(source, folder + "/speed");
    const bool speedKnown = speed && *speed >= 0;
    if (speedKnown ? *speed < kMinimumSpeedMbit : !source.PathExists(folder + "/device")) continue;
    const auto address = source.ReadSmallFile(folder + "/address", 128);
    const auto mac = address ? MacText(*address) : std::nullopt;
    if (!mac) continue;
    adapters.push_back(Adapter{ReadNumberFile(source, folder + "/ifindex").value_or(0), *mac});
  }
  std::stable_sort(adapters.begin(), adapters.end(), [](const Adapter& a, const Adapter& b) { return a.index < b.index; });
  unsigned number = 0;
  for (const Adapter& adapter : adapters) sink.Set(NumberedName("NIC_", number++), adapter.mac);
}

}  // namespace qorv::sysinfo
