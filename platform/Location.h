// Where the device is: a location manager that reports positions to its delegate on the main
// thread, fed by the device's location source (op setLocation: a position, or a failure).
#pragma once
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Location {
    double latitude = 0;
    double longitude = 0;
    double altitude = NAN;  // metres; NaN when unknown
    double timestamp = 0;   // seconds since 1970-01-01 00:00 UTC
};

class LocationManager;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void locationManagerDidUpdateLocations(LocationManager& manager, const std::vector<Location>& locations) = 0;
    virtual void locationManagerDidFailWithError(LocationManager& manager, const std::string& error) = 0;
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static constexpr double kAccuracyNearestTenMeters = 10;

    std::weak_ptr<LocationManagerDelegate> delegate;
    double desiredAccuracy = kAccuracyNearestTenMeters;

    // Asks the user for the "location" permission (the simulated user grants an open question).
    void requestWhenInUseAuthorization();
    // Reports the source's position (or failure) now, if it has one, and every later one, until
    // stopped. Reports come on a later turn of the main loop.
    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdating() const { return updating_; }

    // The device's location source.
    static void setSourcePosition(Location location);
    static void setSourceFailure(std::string error);
    static void resetSource();

private:
    void deliver();
    bool updating_ = false;
};

}  // namespace platform
