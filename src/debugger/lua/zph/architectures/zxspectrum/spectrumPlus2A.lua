-- The +2A family, the +2E and the +3 family (whose record begins as the
-- +2A's).
return require('zph.architectures.zxspectrum.record').binding('spectrumPlus2A',
  'zph.architectures.zxspectrum.memoryPlus2A')
