-- The 48K, 48K issue 2 and + models.
return require('zph.architectures.zxspectrum.record').binding('spectrum',
  'zph.architectures.zxspectrum.memory48k')
