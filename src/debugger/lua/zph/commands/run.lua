-- run / r: resumes the machine.
return {
  name = 'run', abbr = 'r',
  doCmd = function(self, cs)
    cs.lime('Machine running\n')
    return 2
  end,
}
