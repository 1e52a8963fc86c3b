-- run / r: resumes the machine.
return {
  name = 'run', abbr = 'r',
  usage = '', summary = 'resumes the machine',
  doCmd = function(self, cs)
    cs.lime('Machine running\n')
    return 2
  end,
}
