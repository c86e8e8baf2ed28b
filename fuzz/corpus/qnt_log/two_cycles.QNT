IPCS photon counting acquisition log
Observer : synthetic observation
Number of channels :    4
File names : OBSA0101.QNA
Data format : 4 bytes per event
X and Y dimensions :    32    32
Exposure time per file (s):     4
----------------------------------------
========================================
Acquisitions: file, channel, cycle, time, frames
!!! camera restarted by the system
Was acquired  OBSA0101.QNAchn   1 cyc    1 at 21:14:07            frames   200
Was acquired  OBSA0102.QNAchn   2 cyc    1 at 21:14:07            frames   200
### cloud passing, observer note
Was acquired  OBSA0103.QNAchn   3 cyc    1 at 21:14:07            frames   200
Was acquired  OBSA0104.QNAchn   4 cyc    1 at 21:14:07            frames   200
Was acquired  OBSA0201.QNAchn   1 cyc    2 at 21:14:07            frames   200
Was acquired  OBSA0202.QNAchn   2 cyc    2 at 21:14:07            frames   200
### cloud passing, observer note
Was acquired  OBSA0203.QNAchn   3 cyc    2 at 21:14:07            frames   200
Was acquired  OBSA0204.QNAchn   4 cyc    2 at 21:14:07            frames   200
End of the acquisition
