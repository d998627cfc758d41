# nulvane-capture as a user runs it: exit statuses and what it says first.
# expect_run(STATUS TEXT COMMAND...): the command exits with STATUS and its
# output (standard output, then standard error) contains TEXT.
function(expect_run want_status want_text)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL want_status)
    message(FATAL_ERROR "${ARGN}: status ${status}, wanted ${want_status}\n${out}${err}")
  endif()
  string(FIND "${out}${err}" "${want_text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${ARGN}: no '${want_text}' in:\n${out}${err}")
  endif()
endfunction()

# expect_first_line(STATUS LINE ARGS...): a usage error's first line on
# standard error is exactly LINE, nothing goes to standard output, and the
# second line points at --help.
function(expect_first_line want_status want_line)
  execute_process(COMMAND ${CAPTURE} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  string(REPLACE "\n" ";" lines "${err}")
  list(GET lines 0 first)
  if(NOT status EQUAL want_status OR NOT first STREQUAL want_line OR NOT out STREQUAL "")
    message(FATAL_ERROR "${ARGN}: status ${status}, first line '${first}', stdout '${out}';\n"
                        "wanted ${want_status}, '${want_line}', nothing")
  endif()
  list(GET lines 1 second)
  if(NOT second STREQUAL "Try 'nulvane-capture --help' for more information.")
    message(FATAL_ERROR "${ARGN}: second line '${second}'")
  endif()
endfunction()

expect_run(0 "Code by Vessick '96" ${CAPTURE} --seed 3)
expect_run(0 "Nulvane in the Real Mode intro by Quarrymoth" ${CAPTURE} --seed 3 --key-at 0)
expect_run(0 "Usage: nulvane-capture [OPTION]..." ${CAPTURE} --help)
expect_run(0 "--preset=NAME" ${CAPTURE} -h)
expect_run(0 "nulvane-capture " ${CAPTURE} --version)
expect_run(203 "Runtime error 203 at 0000:" ${CAPTURE} --memory 100)

# Both GNU forms of a value, and abbreviations, mean the same.
foreach(form "--fps=30;--to=2" "--fps;30;--to;2" "--fp=30;--t=2")
  expect_run(0 "Code by" ${CAPTURE} --seed 3 --quiet ${form} --wav ${WORK}.wav)
  file(SIZE ${WORK}.wav size)
  if(NOT size EQUAL 384044)  # 2 s of 16-bit stereo at 48 kHz and the header
    message(FATAL_ERROR "${form}: a WAV of ${size} bytes")
  endif()
endforeach()
# A --to past what the clock can count is the show's end, not a wrap.
expect_run(0 "Code by" ${CAPTURE} --seed 3 --quiet --from 259 --to 3600 --wav ${WORK}.wav)
file(SIZE ${WORK}.wav size)
if(NOT size EQUAL 105640)  # the last 0.55 s, to the last page
  message(FATAL_ERROR "--from 259 --to 3600: a WAV of ${size} bytes")
endif()

# Each bad command line: status 2 and one line saying what is wrong.
expect_first_line(2 "nulvane-capture: unknown option '--bogus'" --bogus 1)
expect_first_line(2 "nulvane-capture: unknown option '-z'" -z)
expect_first_line(2 "nulvane-capture: option '--fps' needs a value" --fps)
expect_first_line(2 "nulvane-capture: option '--quiet' takes no value" --quiet=1)
expect_first_line(2 "nulvane-capture: ambiguous option '--f' (--fps, --frames, --from)" --f 3)
expect_first_line(2 "nulvane-capture: --fps takes a whole number from 1 to 1000, not 'nine'" --fps nine)
expect_first_line(2 "nulvane-capture: --fps takes a whole number from 1 to 1000, not '1001'" --fps=1001)
expect_first_line(2 "nulvane-capture: --seed takes a whole number from 0 to 4294967295, not '0x10'" --seed 0x10)
expect_first_line(2 "nulvane-capture: --key-at takes seconds of show time, not '0x10'" --key-at 0x10)
expect_first_line(2 "nulvane-capture: --key-at takes seconds of show time, not '1e308'" --key-at 1e308)
expect_first_line(2 "nulvane-capture: --key-at '3600' is past 3599.5 s, as far as the show's clock counts" --key-at 3600)
expect_first_line(2 "nulvane-capture: --to takes seconds of show time, not '1e30'" --to 1e30)
expect_first_line(2 "nulvane-capture: --to takes seconds of show time, not '5s'" --to 5s)
expect_first_line(2 "nulvane-capture: --from '259.55' is at or past the show's end (259.55 s)" --from 259.55)
expect_first_line(2 "nulvane-capture: --to must come after --from" --from 9 --to 3)
expect_first_line(2 "nulvane-capture: --memory takes kilobytes from 1 to 1048576, not '0'" --memory 0)
expect_first_line(2 "nulvane-capture: --scale takes 4 or 8, not '0'" --scale 0)
expect_first_line(2 "nulvane-capture: --scale takes 4 or 8, not '3'" --scale 3 --video ${WORK}.mp4)
expect_first_line(2 "nulvane-capture: --video makes .mp4 or .mkv files, not 'show.avi'" --video show.avi)
expect_first_line(2 "nulvane-capture: --preset takes veryfast, superfast or ultrafast, not 'slow'" --preset slow)
expect_first_line(2 "nulvane-capture: --clock-start takes a whole number from 0 to 4294967295, not '-1'" --clock-start -1)
expect_first_line(2 "nulvane-capture: unexpected argument 'show.mp4' (options start with --)" show.mp4)
expect_first_line(2 "nulvane-capture: --video and --wav name the same file" --wav ${WORK}.mkv --video ${WORK}.mkv)
expect_first_line(2 "nulvane-capture: --fps takes a whole number from 1 to 1000, not 'aaaaaaaaaaaaaaaaaaaaaaaa...'"
                  --fps aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa)

file(REMOVE_RECURSE ${WORK}.blocker)
file(WRITE ${WORK}.blocker "a file, not a directory")
expect_run(1 "cannot write frames to ${WORK}.blocker/frames: Not a directory" ${CAPTURE} --seed 1 --frames ${WORK}.blocker/frames)

# Video: the pictures scaled 4x at the page rate, with a sound stream.
find_program(FFPROBE ffprobe)
if(FFPROBE)
  expect_run(0 "Code by" ${CAPTURE} --seed 3 --from 5 --to 8 --quiet --video ${WORK}.mp4)
  execute_process(COMMAND ${FFPROBE} -v error -show_entries stream=codec_type,width,height,r_frame_rate
    -show_entries format=duration -of compact ${WORK}.mp4 OUTPUT_VARIABLE probe)
  foreach(want "codec_type=video|width=1280|height=960|r_frame_rate=60/1" "codec_type=audio"
          "format|duration=3.0")
    string(FIND "${probe}" "${want}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "no '${want}' in ffprobe's view of the video:\n${probe}")
    endif()
  endforeach()
  # --from between two pages: the pictures and the sound both start at the
  # first page after it (11 s), and last as long.
  expect_run(0 "Code by" ${CAPTURE} --seed 7 --fps 1 --from 10.5 --to 20 --quiet --video ${WORK}.mp4)
  execute_process(COMMAND ${FFPROBE} -v error -show_entries stream=codec_type,start_time,duration
    -of csv=p=0 ${WORK}.mp4 OUTPUT_VARIABLE probe)
  if(NOT probe STREQUAL "video,0.000000,9.000000\naudio,0.000000,9.000000\n")
    message(FATAL_ERROR "--from 10.5 at 1 fps: the streams are\n${probe}")
  endif()
  get_filename_component(folder ${WORK} DIRECTORY)
  file(GLOB leftovers ${WORK}.mp4.* ${folder}/.nulvane-capture-*)
  if(leftovers)
    message(FATAL_ERROR "temporary files left: ${leftovers}")
  endif()
endif()
expect_run(1 "ffmpeg was not found" ${CMAKE_COMMAND} -E env PATH=/nonexistent ${CAPTURE} --video ${WORK}.mp4)
expect_run(1 "cannot write /nonexistent/dir/show.mp4: No such file or directory" ${CAPTURE} --video /nonexistent/dir/show.mp4)
expect_run(1 "cannot write /nonexistent/dir/music.wav: No such file or directory" ${CAPTURE} --wav /nonexistent/dir/music.wav)
