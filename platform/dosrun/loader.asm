; dosrun.com: starts one DOS program inside the emulator exactly as the host
; side asked, and leaves its return code where the host side finds it.
;
; The host writes the run file Y:\RUN.BIN and mounts it with this loader on
; drive Y:. Layout of the run file (offsets in bytes):
;   000h  program path, zero-terminated (at most 127 bytes)
;   080h  command tail: count byte, text (at most 126 bytes), carriage return
;   100h  standard input file, zero-terminated; empty: keep the keyboard
;   140h  standard output file, zero-terminated; empty: keep the screen
;   180h  result file, zero-terminated
;   1C0h  screen file, zero-terminated; empty: no copy of the screen
;   200h  environment block: NAME=value texts ended by a zero byte each, an
;         empty text at the end (at most 32 KB)
; The command tail goes to the program byte for byte, so nothing of the
; emulator's own command line (blanks cut, "%" expanded, "<", ">" and "|"
; taken as redirection) touches it.
;
; The result file gets three bytes: "R", the return code and the kind of
; ending (function 4Dh), or "E", the DOS error of the start and 0.
; The screen file gets the video mode, the columns, the rows and then the
; text page (character and attribute per cell) as the program left it.
;
; Memory: code and stack below BUF (a paragraph boundary); the run file is
; read to BUF, and the loader keeps only what the run file needs, so the
; program gets the rest of conventional memory.

        cpu     8086
        org     100h

BUF     equ     1000h           ; run file buffer, paragraph aligned
RUNMAX  equ     8200h           ; header and the largest environment
F_PATH  equ     BUF + 000h
F_TAIL  equ     BUF + 080h
F_IN    equ     BUF + 100h
F_OUT   equ     BUF + 140h
F_RES   equ     BUF + 180h
F_SCR   equ     BUF + 1C0h
F_ENV   equ     BUF + 200h

start:
        mov     sp, BUF         ; the stack lives below the buffer

        ; Read the run file.
        mov     ax, 3D00h       ; open for reading
        mov     dx, runName
        int     21h
        jc      fail
        mov     bx, ax
        mov     ah, 3Fh         ; read
        mov     cx, RUNMAX
        mov     dx, BUF
        int     21h
        jc      fail
        mov     si, ax          ; bytes read
        mov     ah, 3Eh         ; close
        int     21h
        cmp     si, 200h        ; a run file always has its header
        jb      fail

        ; Keep code, stack and the run file; give back the rest.
        lea     bx, [si + BUF + 15]
        mov     cl, 4
        shr     bx, cl
        mov     ah, 4Ah         ; resize the block at ES (our PSP)
        int     21h
        jc      fail

        ; Standard input and output: replace handles 0 and 1 by the files
        ; named, so that the program inherits them.
        mov     dx, F_IN
        mov     ax, 3D00h       ; open for reading
        xor     cx, cx          ; handle 0
        call    redirect
        jc      fail
        mov     dx, F_OUT
        mov     ah, 3Ch         ; create (NUL is the null device)
        mov     cx, 1           ; handle 1
        call    redirect
        jc      fail

        ; A copy of the screen is wanted: start from a clean screen, so that
        ; nothing of the emulator's start-up stays on it.
        cmp     byte [F_SCR], 0
        je      .noClear
        mov     ax, 0003h       ; 80 x 25 colour text, cleared
        int     10h
.noClear:

        ; The two file control blocks, from the first two words of the tail.
        mov     si, F_TAIL + 1
        mov     di, fcb1
        mov     ax, 2901h       ; parse a name, skip leading separators
        int     21h
        mov     di, fcb2
        mov     ax, 2901h
        int     21h

        ; The parameter block of the start.
        mov     ax, cs
        mov     [execTail + 2], ax
        mov     [execFcb1 + 2], ax
        mov     [execFcb2 + 2], ax
        mov     bx, F_ENV / 16
        add     bx, ax
        mov     [execEnv], bx

        mov     [savedSp], sp
        mov     [savedSs], ss
        mov     dx, F_PATH
        mov     bx, execEnv
        mov     ax, 4B00h       ; load and run
        int     21h
        cli                     ; some DOS versions lose SS:SP
        mov     ss, [cs:savedSs]
        mov     sp, [cs:savedSp]
        sti
        push    cs
        pop     ds
        push    cs
        pop     es
        jnc     .ran
        mov     byte [result], 'E'
        mov     [result + 1], al
        jmp     .write
.ran:
        mov     ah, 4Dh         ; return code of the program
        int     21h
        mov     [result + 1], ax
.write:
        call    saveScreen
        mov     dx, F_RES
        mov     si, result
        mov     cx, 3
        call    writeFile
        mov     ax, 4C00h
        int     21h

fail:   mov     ax, 4C01h       ; no result file: the host reports the failure
        int     21h

; Opens the file named at DX with function AH (AL its mode, CX = 0 for a
; create), and makes handle CX (saved in BP) refer to it. An empty name
; leaves the handle as it is. Carry set on failure.
redirect:
        mov     bx, dx
        cmp     byte [bx], 0
        je      .keep
        mov     bp, cx
        xor     cx, cx          ; ordinary attributes for a create
        int     21h
        jc      .done
        mov     bx, ax
        mov     cx, bp
        mov     ah, 46h         ; force duplicate BX onto CX
        int     21h
        jc      .done
        mov     ah, 3Eh         ; close the extra handle
        int     21h
.keep:  clc
.done:  ret

; Writes CX bytes at SI to a new file named at DX.
writeFile:
        push    cx
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        pop     cx
        jc      .done
        mov     bx, ax
        mov     dx, si
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
.done:  ret

; Copies the text page to the screen file when one is named: mode, columns
; and rows from the BIOS data area, then the cells from video memory.
saveScreen:
        cmp     byte [F_SCR], 0
        je      .done
        mov     ax, 40h
        mov     es, ax
        mov     al, [es:49h]    ; video mode
        mov     ah, [es:4Ah]    ; columns
        mov     bl, [es:84h]    ; rows - 1
        inc     bl
        push    cs
        pop     es
        mov     [screenHead], ax
        mov     [screenHead + 2], bl
        mov     dx, F_SCR
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      .done
        mov     bx, ax
        mov     dx, screenHead
        mov     cx, 3
        mov     ah, 40h
        int     21h
        ; cells = columns * rows, two bytes each
        mov     al, [screenHead + 1]
        mul     byte [screenHead + 2]
        shl     ax, 1
        mov     cx, ax
        mov     dx, 0B800h
        cmp     byte [screenHead], 7
        jne     .colour
        mov     dx, 0B000h
.colour:
        push    ds
        mov     ds, dx
        xor     dx, dx
        mov     ah, 40h
        int     21h
        pop     ds
        mov     ah, 3Eh
        int     21h
.done:  ret

runName db      'Y:\RUN.BIN', 0

; Parameter block of function 4Bh.
execEnv  dw     0               ; environment segment
execTail dw     F_TAIL, 0       ; command tail
execFcb1 dw     fcb1, 0
execFcb2 dw     fcb2, 0

savedSp dw      0
savedSs dw      0
result  db      'R', 0, 0
screenHead db   0, 0, 0

fcb1    times 37 db 0
fcb2    times 37 db 0

%if ($ - $$) + 100h > BUF - 200h
%error "code and data must leave room for the stack below BUF"
%endif
