IPCS photon counting acquisition log
Observer : synthetic observation
Number of channels :    3
File names : OBSA0101.QNA
Data format : 2 bytes per event
X and Y dimensions :    16     8
Exposure time per file (s):     4
----------------------------------------
========================================
Acquisitions: file, channel, cycle, time, frames
Was acquired  OBSA0101.QNAchn   1 cyc    1 at 21:14:07            frames   200
Was acquired  OBSA0102.QNAchn   2 cyc    1 at 21:14:07            frames   200
Was acquired  OBSA0103.QNAchn   3 cyc    1 at 21:14:07            frames   200
End of the acquisition
Was acquired  OBSA0201.QNAchn   1 cyc    2 at 21:14:07            frames   150
