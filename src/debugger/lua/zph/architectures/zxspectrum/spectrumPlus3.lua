-- The +3 family's whole record (the floppy controller, the drive sounds and
-- lights after memory1f), over the +2A's memory view.
return require('zph.architectures.zxspectrum.record').binding('spectrumPlus3',
  'zph.architectures.zxspectrum.memoryPlus2A')
