-- The 128K (both ROM sets) and the +2 family.
return require('zph.architectures.zxspectrum.record').binding('spectrum128',
  'zph.architectures.zxspectrum.memory128k')
