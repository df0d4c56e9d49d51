-- The benchmark kernels of CppKernels.cpp written for LuaJIT with FFI arrays and structs, the same
-- arithmetic in the same order. Prints "<kernel> <nanoseconds per block of 1024 samples>" per kernel.
local ffi = require("ffi")
ffi.cdef [[
typedef struct { double b0, b1, b2, a1, a2, x1, x2, y1, y2; } BiquadState;
typedef struct { double s, target, phase, srate; } SmootherState;
typedef struct { double pos, feedback; } DelayState;
typedef struct { double s[4]; double c[4]; } ObjectState;
typedef struct { double phase[16]; double increment[16]; } BankState;
typedef struct { double pos, lfo; } ModDelayState;
]]
local sin, exp, abs, floor = math.sin, math.exp, math.abs, math.floor
local N = 1024

local function biquad(st, io, n)
  for i = 0, n - 1 do
    local x = io[i]
    local y = st.b0 * x + st.b1 * st.x1 + st.b2 * st.x2 - st.a1 * st.y1 - st.a2 * st.y2
    st.x2 = st.x1
    st.x1 = x
    st.y2 = st.y1
    st.y1 = y
    io[i] = y
  end
end

local function smoother(st, io, n)
  for i = 0, n - 1 do
    local coef = exp(-1.0 / (0.01 * st.srate))
    st.s = st.s * coef + st.target * (1 - coef)
    io[i] = io[i] * st.s + 0.001 * sin(st.phase)
    st.phase = st.phase + 0.01
  end
end

local function delay(st, buffer, length, io, n)
  for i = 0, n - 1 do
    local d = buffer[st.pos]
    buffer[st.pos] = io[i] + d * st.feedback
    st.pos = st.pos + 1
    if st.pos >= length then st.pos = 0 end
    io[i] = d
  end
end

local function objects(st, io, n)
  for i = 0, n - 1 do
    local x = io[i]
    for k = 0, 3 do
      st.s[k] = st.s[k] + st.c[k] * (x - st.s[k])
      x = st.s[k]
    end
    io[i] = x
  end
end

local function bank(st, io, n)
  local ph, inc = st.phase, st.increment
  for i = 0, n - 1 do
    local s = 0
    for k = 0, 15 do
      ph[k] = ph[k] + inc[k]
      if ph[k] >= 1 then ph[k] = ph[k] - 1 end
      local v = abs(ph[k] - 0.5) * 4
      if k == 0 then s = v else s = s + v end
    end
    io[i] = io[i] + s * 0.0625
  end
end

local function modDelay(st, buffer, length, io, n)
  for i = 0, n - 1 do
    buffer[st.pos] = io[i]
    st.lfo = st.lfo + 0.0005
    if st.lfo >= 1 then st.lfo = st.lfo - 1 end
    local rp = st.pos - (100 + abs(st.lfo - 0.5) * 100)
    if rp < 0 then rp = rp + length end
    local i0 = floor(rp)
    local fr = rp - i0
    local i1 = i0 + 1
    if i1 >= length then i1 = 0 end
    local a = buffer[i0]
    io[i] = a + (buffer[i1] - a) * fr
    st.pos = st.pos + 1
    if st.pos >= length then st.pos = 0 end
  end
end

local function fir(h, x, y, n, taps)
  for i = 0, n - 1 do
    local acc = 0
    for j = 0, taps - 1 do acc = acc + h[j] * x[i + j] end
    y[i] = acc
  end
end

local function blockLoop(buffer, n)
  for i = 0, n - 1 do buffer[i] = buffer[i] * 0.5 + sin(i * 0.01) end
end

local input = ffi.new("double[?]", N)
for i = 0, N - 1 do input[i] = sin(i * 0.05) * 0.5 end
local block = ffi.new("double[?]", N)

local function measure(name, run)
  for _ = 1, 2000 do run() end
  local blocks, start = 0, os.clock()
  repeat
    for _ = 1, 500 do run() end
    blocks = blocks + 500
  until os.clock() - start > 0.4
  io.write(string.format("%s %.1f\n", name, (os.clock() - start) * 1e9 / blocks))
end

local function withInput(process)
  return function()
    ffi.copy(block, input, N * 8)
    process(block)
  end
end

local bq = ffi.new("BiquadState", 0.2, 0.4, 0.2, -0.5, 0.3, 0, 0, 0, 0)
measure("Biquad", withInput(function(b) biquad(bq, b, N) end))
local sm = ffi.new("SmootherState", 0, 0.7, 0, 48000)
measure("Smoother", withInput(function(b) smoother(sm, b, N) end))
local dl = ffi.new("DelayState", 0, 0.5)
local dbuf = ffi.new("double[?]", 4800)
measure("Delay", withInput(function(b) delay(dl, dbuf, 4800, b, N) end))
local ob = ffi.new("ObjectState")
for k = 0, 3 do ob.c[k] = 0.1 * (k + 1) end
measure("Objects", withInput(function(b) objects(ob, b, N) end))
local lbuf = ffi.new("double[?]", N)
measure("BlockLoop", function() blockLoop(lbuf, N) end)
local bk = ffi.new("BankState")
for k = 0, 15 do bk.increment[k] = (k + 11) * 0.0001 end
measure("Bank", withInput(function(b) bank(bk, b, N) end))
local md = ffi.new("ModDelayState", 0, 0)
local mbuf = ffi.new("double[?]", 4096)
measure("ModDelay", withInput(function(b) modDelay(md, mbuf, 4096, b, N) end))
local TAPS = 64
local fh, fx, fy = ffi.new("double[?]", TAPS), ffi.new("double[?]", N + TAPS), ffi.new("double[?]", N)
for j = 0, TAPS - 1 do fh[j] = 1 / (j + 1) end
for i = 0, N + TAPS - 1 do fx[i] = sin(i * 0.05) * 0.5 end
measure("Fir", function() fir(fh, fx, fy, N, TAPS) end)
