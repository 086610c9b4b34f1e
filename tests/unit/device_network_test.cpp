// Device facts and the network connection on the simulated device: the seven keys, the
// installation identifier, the flags arithmetic, connection types and change events.
#include <gtest/gtest.h>

#include "TSRConnection.h"
#include "TSRDevice.h"
#include "TSRReachability.h"
#include "device_screen_fixture.h"
#include "platform/NetworkMonitor.h"
#include "platform/UserDefaults.h"

namespace {

using platform::NetworkConditions;
using namespace platform::reachability;
using tsrtest::DeviceScreenTest;

// The defaults describe a connection that is up, with no radio technology known, so a case names
// only what differs from that.
NetworkConditions net(NetworkConditions::Type type, std::optional<std::string> radio = std::nullopt,
                      bool connectionRequired = false, bool onTraffic = false) {
    NetworkConditions c;
    c.type = type;
    c.radio = std::move(radio);
    c.connectionRequired = connectionRequired;
    c.onTraffic = onTraffic;
    return c;
}

// Works on the flags alone and needs no launched app, hence no fixture.
TEST(Reachability, StatusFromFlags) {
    struct Case {
        uint32_t flags;
        int status;
    } cases[] = {
        {0, TSRNotReachable},
        {kIsWWAN, TSRNotReachable},  // not reachable at all
        {kReachable, TSRReachableViaWiFi},
        {kReachable | kConnectionRequired, TSRNotReachable},
        {kReachable | kConnectionRequired | kConnectionOnTraffic, TSRReachableViaWiFi},
        {kReachable | kConnectionRequired | kConnectionOnDemand, TSRReachableViaWiFi},
        {kReachable | kConnectionRequired | kConnectionOnDemand | kInterventionRequired, TSRNotReachable},
        {kReachable | kIsWWAN, TSRReachableViaWWAN},
        {kReachable | kIsWWAN | kConnectionRequired, TSRReachableViaWWAN},
    };
    // A connection still to be made counts as not reachable, unless it comes up on traffic or on
    // demand without the user having to step in. The WWAN flag outweighs this: reachable, WWAN and
    // connection required together still give WWAN. Without the reachable flag nothing else
    // matters.
    for (const auto& c : cases)
        EXPECT_EQ(TSRReachability::networkStatusForFlags(c.flags), c.status) << std::hex << c.flags;
}

TEST_F(DeviceScreenTest, ConnectionTypesFromTheNetwork) {
    launch();
    auto connection = plugin<TSRConnection>("NetworkStatus");
    ASSERT_TRUE(connection);
    auto reach = connection->internetReach();
    ASSERT_TRUE(reach);
    // The type is stricter than the status: with a connection still required it is "none", even
    // where on-traffic would make the flags count as Wi-Fi. A radio constant without a generation
    // of its own, such as NRNSA here, falls back to "cellular".
    struct Case {
        NetworkConditions conditions;
        const char* type;
    } cases[] = {
        {net(NetworkConditions::Type::Wifi), "wifi"},
        {net(NetworkConditions::Type::None), "none"},
        {net(NetworkConditions::Type::Wifi, std::nullopt, true), "none"},  // a connection still required
        {net(NetworkConditions::Type::Wifi, std::nullopt, true, true), "none"},  // on traffic: still required
        {net(NetworkConditions::Type::Cellular), "cellular"},
        {net(NetworkConditions::Type::Cellular, "CTRadioAccessTechnologyLTE"), "4g"},
        {net(NetworkConditions::Type::Cellular, "CTRadioAccessTechnologyEdge"), "2g"},
        {net(NetworkConditions::Type::Cellular, "CTRadioAccessTechnologyGPRS"), "2g"},
        {net(NetworkConditions::Type::Cellular, "CTRadioAccessTechnologyHSDPA"), "3g"},
        {net(NetworkConditions::Type::Cellular, "CTRadioAccessTechnologyeHRPD"), "3g"},
        {net(NetworkConditions::Type::Cellular, "CTRadioAccessTechnologyNRNSA"), "cellular"},
        {net(NetworkConditions::Type::Cellular, "CTRadioAccessTechnologyLTE", true), "none"},
    };
    for (const auto& c : cases) {
        // The same reachability object serves all cases, so its answer has to follow the current
        // network and not the state at launch.
        app.device().network().simulate(c.conditions);
        EXPECT_EQ(connection->w3cConnectionTypeFor(reach), c.type) << c.type;
    }
    EXPECT_EQ(connection->w3cConnectionTypeFor(nullptr), "none");
}

TEST_F(DeviceScreenTest, ChangesReachTheLatestCallbackOnceEach) {
    launch();
    send("Net1", "NetworkStatus", "getConnectionInfo");
    auto first = callbacks("Net1");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].message, "wifi");
    // The callback is kept, since later changes are sent to the same id.
    EXPECT_EQ(first[0].keep, 1);

    auto& network = app.device().network();
    network.simulate(net(NetworkConditions::Type::Cellular, "LTE"));  // a short name is not a radio constant
    network.simulate(net(NetworkConditions::Type::Cellular, "CTRadioAccessTechnologyLTE"));
    network.simulate(net(NetworkConditions::Type::Cellular, "CTRadioAccessTechnologyLTE"));  // same type: nothing
    platform::runUntilIdle();
    auto changes = callbacks("Net1");
    // The first answer and two changes. The third simulated network has the same type as the
    // second, so it sends nothing.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[1].message, "cellular");
    EXPECT_EQ(changes[2].message, "4g");

    // A new request takes over the notifications: it is answered at once with the current type,
    // "4g", and the change after it goes to Net2 while Net1 stays at three.
    send("Net2", "NetworkStatus", "getConnectionInfo");
    network.simulate(net(NetworkConditions::Type::None));
    platform::runUntilIdle();
    EXPECT_EQ(callbacks("Net1").size(), 3u);
    auto second = callbacks("Net2");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].message, "4g");
    EXPECT_EQ(second[1].message, "none");
}

TEST_F(DeviceScreenTest, InTheBackgroundNoChangesAreSentAndOneComparisonOnReturn) {
    launch();
    send("Net1", "NetworkStatus", "getConnectionInfo");
    platform::Application::shared().sendEvent(platform::AppEvent::DidEnterBackground);
    app.device().network().simulate(net(NetworkConditions::Type::Cellular));
    app.device().network().simulate(net(NetworkConditions::Type::None));
    platform::runUntilIdle();
    EXPECT_EQ(callbacks("Net1").size(), 1u);
    platform::Application::shared().sendEvent(platform::AppEvent::WillEnterForeground);
    platform::runUntilIdle();
    auto all = callbacks("Net1");
    // The first answer and one more. The network went from Wi-Fi to cellular to none in the
    // background, and only the final state is compared with the last one sent, so "cellular" is
    // not reported.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].message, "none");
}

TEST_F(DeviceScreenTest, ReachabilityCallbackChecksItsContext) {
    launch();
    tsrtest::LogCapture log;
    auto ref = app.device().network().createWithAddress();
    int notAReachability = 0;
    TSRReachability::reachabilityCallback(*ref, 0, nullptr);
    // This pointer is not null but leads to an int, so the callback has to find out that it is no
    // TSRReachability before using it as one.
    TSRReachability::reachabilityCallback(*ref, 0, &notAReachability);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"info was NULL in ReachabilityCallback",
                                                     "info was wrong class in ReachabilityCallback"}));
    // An empty host name gives no object, so callers have to check the result.
    EXPECT_FALSE(TSRReachability::reachabilityWithHostName(""));
    EXPECT_TRUE(TSRReachability::reachabilityWithHostName("example.org"));
}

TEST_F(DeviceScreenTest, DeviceInfoHasSevenKeysAndAStableInstallationIdentifier) {
    // auto makes a copy, so the changes take effect only through setProfile, which comes before
    // the launch.
    auto profile = app.device().profile();
    profile.hardwareModel = "iPhone14,7";
    profile.systemVersion = "16.4";
    app.device().setProfile(profile);
    launch();
    send("Dev1", "Device", "getDeviceInfo", Json::array({"ignored"}));
    auto info = callbacks("Dev1");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].status, 1);
    // The device facts are answered once, so the callback is not kept, unlike the one for the
    // network.
    EXPECT_EQ(info[0].keep, 0);
    const Json& d = info[0].message;
    EXPECT_EQ(d.size(), 7u) << d;
    EXPECT_EQ(d["manufacturer"], "Apple");
    EXPECT_EQ(d["model"], "iPhone14,7");
    EXPECT_EQ(d["platform"], "iOS");
    EXPECT_EQ(d["version"], "16.4");
    EXPECT_EQ(d["tessaro"], "7.1.1");
    EXPECT_EQ(d["isVirtual"], false);
    const std::string uuid = d["uuid"];
    // The usual text form of a UUID: 32 hexadecimal digits and four hyphens.
    EXPECT_EQ(uuid.size(), 36u);

    // A later launch reads the stored identifier; without it a new one is made and stored.
    platform::UserDefaults::resetStandard();
    EXPECT_EQ(TSRDevice::uniqueAppInstanceIdentifier(), uuid);
    platform::UserDefaults::standard().removeObject("TSRUUID");
    const std::string fresh = TSRDevice::uniqueAppInstanceIdentifier();
    EXPECT_NE(fresh, uuid);
    platform::UserDefaults::resetStandard();
    // After another reset the new identifier must still be found, which shows that it was stored
    // and not merely returned.
    EXPECT_EQ(platform::UserDefaults::standard().objectForKey("TSRUUID"), fresh);
}

}  // namespace
