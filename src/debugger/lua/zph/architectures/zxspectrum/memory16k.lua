-- The 16K: ROM 0, then RAM bank 0 up to 0x7FFF; nothing above.
return require('zph.architectures.zxspectrum.memory').family {
  ramBanks = 1, romBanks = 1, limit = 0x8000,
  page = function(_, block)
    if block == 0 then return 'rom', 0 end
    if block == 1 then return 'ram', 0 end
  end,
}
