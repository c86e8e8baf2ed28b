#pragma once
// The channel tables of the current parameter set: its Fabry-Perot values, then the
// wavelength and the radial velocity of every channel for the interference orders -3 to
// +3 around the reference order. A read-only report; nothing is stored.
#include <string>
#include <variant>

#include "common/parameter_set.h"
#include "nucleus/function_dialog_model.h"

namespace qnw {

// The lines of the general error box when `set` cannot be tabulated (no channel, or no
// object wavelength to measure velocities against); nothing when it can.
MaybeRefusal CheckChannelTableParameters(const ParameterSet& set);

// The report for `set`, stamped with `dateTimeStamp` ("dd/mm/yyyy     hh:mm:ss"). The
// caller has checked the set with CheckChannelTableParameters.
std::string FormatChannelTables(const ParameterSet& set, const std::string& dateTimeStamp);

// The report of the current parameter set at the current date and time, or the refusal.
std::variant<DialogRefusal, std::string> BuildChannelTables();

// The wavelength (Angstroems) of channel `k` (from 0) in order `j` relative to the
// reference order, and the radial velocity (km/s, heliocentric correction added) that
// the object line shows there.
double ChannelWavelength(const ParameterSet& set, int k, int j);
double ChannelVelocity(const ParameterSet& set, int k, int j);

}  // namespace qnw
