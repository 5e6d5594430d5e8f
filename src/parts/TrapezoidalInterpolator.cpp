/*
 * Builds an accelerate, cruise and brake profile for one move and answers time queries from it.
 * Set derives the phase times and distances that the queries share, so it has to run before they
 * give meaningful results. SpeedAt and DistanceAt compare the time with the phase ends in order
 * and apply the motion formula of the phase it falls in.
 */
#include "parts/TrapezoidalInterpolator.h"

#include <algorithm>
#include <cmath>

double TrapezoidalInterpolator::Set(const Inputs& in) {
    acceleration = in.acceleration;
    entrySpeed = in.entrySpeed;
    length = in.length;

    // The peak is taken in single precision, as the planner's other speeds are.
    const float radicand =
        static_cast<float>((in.entrySpeed * in.entrySpeed + in.exitSpeed * in.exitSpeed) * 0.5 +
                           in.length * in.acceleration);
    if (radicand < 0.0f) {
        cruiseSpeed = in.maximumSpeed;
    } else {
        // The square root is the speed at which the two ramps meet with no cruise between them.
        // From rest to rest over 4 mm at 100 mm/s^2 it is 20 mm/s; a maximum of 10 gives two 0.1 s
        // ramps and 0.3 s of cruise.
        cruiseSpeed = std::min(static_cast<double>(std::sqrt(radicand)), in.maximumSpeed);
    }
    exitSpeed = std::min(cruiseSpeed, in.exitSpeed);

    accelerationTime = (cruiseSpeed - entrySpeed) / acceleration;
    decelerationTime = (cruiseSpeed - exitSpeed) / acceleration;
    double sa = 0;
    double sd = 0;
    // An entry above the cruise speed gets no braking phase at the start.
    if (accelerationTime > 0) {
        sa = (cruiseSpeed + entrySpeed) * 0.5 * accelerationTime;
    } else {
        accelerationTime = 0;
    }
    if (decelerationTime > 0) {
        sd = (cruiseSpeed + exitSpeed) * 0.5 * decelerationTime;
    } else {
        decelerationTime = 0;
    }
    cruiseTime = (length - sa - sd) / cruiseSpeed;
    // The negated test also turns a NaN, as 0 / 0 gives for zero length between zero speeds, into
    // no cruise.
    if (!(cruiseTime > 0)) {
        cruiseTime = 0;
    }
    startDistance = 0;
    accelerationEndDistance = sa;
    decelerationStartDistance = length - sd;
    return length - sd;
}

double TrapezoidalInterpolator::TotalTime() const {
    return cruiseTime + accelerationTime + decelerationTime;
}

double TrapezoidalInterpolator::SpeedAt(double t) const {
    if (t < accelerationTime) {
        return entrySpeed + acceleration * t;
    }
    if (t < accelerationTime + cruiseTime) {
        return cruiseSpeed;
    }
    if (decelerationTime == 0) {
        return exitSpeed;
    }
    return cruiseSpeed - acceleration * (t - accelerationTime - cruiseTime);
}

double TrapezoidalInterpolator::DistanceAt(double t) const {
    double d;
    if (t < accelerationTime) {
        d = entrySpeed * t + acceleration * t * t / 2;
    } else if (t < accelerationTime + cruiseTime) {
        d = accelerationEndDistance + cruiseSpeed * (t - accelerationTime);
    } else if (decelerationTime == 0) {
        return length;
    } else {
        const double tp = t - accelerationTime - cruiseTime;
        d = decelerationStartDistance + cruiseSpeed * tp - acceleration * tp * tp / 2;
    }
    return std::max(d, 0.0);
}
