#pragma once
// The heliocentric correction dialog as plain data: the object's coordinates at some
// epoch and the UT date of the observation in, the coordinates precessed to the date,
// the Julian day and the radial-velocity correction out; and the store of that correction
// into the parameter set and the parameter file.
#include <string>

#include "nucleus/function_dialog_model.h"
#include "tools/astro_routines.h"

namespace qnw {

// The texts of the dialog's entry fields, as the dialog shows them on opening.
struct HeliocentricFields {
    std::string ComboBoxAlphaS = "+";
    std::string EditAlphaH = "00", EditAlphaM = "00", EditAlphaS = "0.00";
    std::string ComboBoxDeltaS = "+";
    std::string EditDeltaD = "00", EditDeltaM = "00", EditDeltaS = "0.00";
    std::string EditEpoch = "2000.";
    std::string ComboBoxDay = "1";
    std::string ComboBoxMonth = "JAN";
    std::string ComboBoxYear = "2000";
    std::string ComboBoxHour = "00";
    std::string ComboBoxMin = "00";
};

// The date boxes never refuse: an unreadable box takes day 1, month 1 (JAN), year 2000,
// hour 0 or minute 0; a day outside 1..31 becomes 1 and a minute outside 0..59 becomes 0.
struct ObservationDate {
    int day = 1, month = 1, year = 2000, hour = 0, minute = 0;
};
ObservationDate ReadObservationDate(const HeliocentricFields& fields);

// What one computation gives, with the texts of the read-only result fields.
struct HeliocentricResults {
    float epoch1 = 0.0f;           // decimal year of the observation
    EquatorialPosition precessed;  // coordinates at epoch1
    double julianDay = 0.0;
    float correction = 0.0f;       // km/s, to add to measured velocities
    std::string EditEpoch1;
    std::string EditAlpha1Sign, EditAlpha1H, EditAlpha1M, EditAlpha1S;
    std::string EditDelta1Sign, EditDelta1D, EditDelta1M, EditDelta1S;
    std::string EditJD;
    std::string EditResult;
};

// The observing site the correction's Earth-rotation term is taken for (an index of the
// built-in site list).
int HeliocentricSiteIndex();

// Reads the epoch and the coordinates in order ("Invalid epoch", "Invalid alpha hour",
// ... "Invalid delta seconds": the first field that cannot be read refuses), precesses
// the coordinates to the date of the observation and computes the correction there.
DialogOutcome<HeliocentricResults> ComputeHeliocentric(const HeliocentricFields& fields);

// The dialog's own state besides its fields.
struct HeliocentricState {
    float HelioCorrection = 0.0f;  // the last computed value, km/s
    int HelioComputed = 0;         // a value was computed since the dialog was shown
    int HelioSaved = 0;            // that value went into the parameter file

    void FormShow() { HelioComputed = 0; }
    void Computed(float correction) {
        HelioCorrection = correction;
        HelioComputed = 1;
        HelioSaved = 0;
    }
    // Quitting now would lose a computed value: ask first.
    bool QuitNeedsWarning() const { return HelioComputed == 1 && HelioSaved == 0; }
};

// Stores `state.HelioCorrection` as the parameter set's corrv and rewrites the parameter
// file with its history lines, recording the modification in the session log. HelioSaved
// becomes 1 only when the file was written; a failure is shown in the general error box
// (the value stays in the parameter set). Returns true when the file was written.
bool StoreHeliocentricCorrection(HeliocentricState& state);

}  // namespace qnw
