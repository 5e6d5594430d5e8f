#pragma once

// Accelerate-cruise-decelerate speed profiles of the run-time estimator.
// Speeds in mm/s, accelerations in mm/s^2, lengths in mm, times in s.

class Interpolator {
public:
    virtual ~Interpolator() = default;
    virtual double TotalTime() const = 0;  // s
    virtual double SpeedAt(double t) const = 0;  // mm/s at time t (s)
};

class TrapezoidalInterpolator : public Interpolator {
public:
    struct Inputs {
        double entrySpeed;    // mm/s
        double exitSpeed;     // mm/s
        double maximumSpeed;  // mm/s
        double acceleration;  // mm/s^2, expected positive
        double length;        // mm
    };

    // Computes the profile; returns the distance at which deceleration starts.
    double Set(const Inputs& in);

    double TotalTime() const override;
    double SpeedAt(double t) const override;
    double DistanceAt(double t) const;

    double CruiseSpeed() const { return cruiseSpeed; }
    double ExitSpeed() const { return exitSpeed; }

private:
    double acceleration = 0;
    double accelerationTime = 0;
    double cruiseTime = 0;
    double decelerationTime = 0;
    double entrySpeed = 0;
    double cruiseSpeed = 0;
    double exitSpeed = 0;
    double startDistance = 0;
    double accelerationEndDistance = 0;
    double decelerationStartDistance = 0;
    double length = 0;
};
