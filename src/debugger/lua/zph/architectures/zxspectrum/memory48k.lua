-- The 48K family: ROM 0, then RAM banks 0, 1 and 2.
return require('zph.architectures.zxspectrum.memory').family {
  ramBanks = 3, romBanks = 1, limit = 0x10000,
  page = function(_, block)
    if block == 0 then return 'rom', 0 end
    return 'ram', block - 1
  end,
}
