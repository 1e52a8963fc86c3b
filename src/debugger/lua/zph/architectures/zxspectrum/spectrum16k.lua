-- The 16K models: the 48K record, memory as far as 0x7FFF.
return require('zph.architectures.zxspectrum.record').binding('spectrum',
  'zph.architectures.zxspectrum.memory16k')
