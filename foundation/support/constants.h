#pragma once

#include <string_view>

namespace vessora {

// The size of the main popover and window content, in points.
inline constexpr double windowContentWidth = 300.0;
inline constexpr double windowContentHeight = 400.0;

// Usage-statistics events. The word "statistic" in a name keeps the event out
// of the local log and sends it to the analytics collector.
inline constexpr std::string_view statisticStartEventName = "statistic.start";
inline constexpr std::string_view statisticSettingsEventName = "statistic.settings";
inline constexpr std::string_view statisticKillSwitchEventName = "statistic.killswitch";
inline constexpr std::string_view statisticUpgradeButtonEventName = "statistic.upgradeButton";
inline constexpr std::string_view statisticPremiumServerEventName = "statistic.premiumServer";
inline constexpr std::string_view statisticLoginEventName = "statistic.login";
inline constexpr std::string_view statisticCreateEventName = "statistic.create";
inline constexpr std::string_view statisticLogoutEventName = "statistic.logout";
inline constexpr std::string_view statisticVPNConnectEventName = "statistic.vpnConnect";
inline constexpr std::string_view statisticVPNDisconnectEventName = "statistic.vpnDisconnect";
inline constexpr std::string_view statisticVPNReconnectEventName = "statistic.vpnReconnect";
inline constexpr std::string_view statisticErrorConnectExecuteEventName = "statistic.ErrorConnectExecute";

}  // namespace vessora
