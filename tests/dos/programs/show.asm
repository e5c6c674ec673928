; SHOW: a DOS test program, assembled as SHOW.COM (-DCOM) and as the MZ
; program SHOW.EXE (-DEXE, whose data segment comes from a relocation).
; It writes its command tail between "[" and "]" byte for byte, then acts
; on the letters of its environment variable ZT:
;   e   write every text of the environment block, each on a line
;   i   copy standard input to standard output up to its end
;   w   write the file WROTE.TXT ("written") in the current folder
;   h   never end
;   digits  the return code (default 0)
        cpu     8086
%ifdef EXE
        ; The MZ header: 28 bytes, one relocation, 32 bytes in all.
        section header start=0
        db      'MZ'
        dw      (image_end - start + 32) % 512         ; bytes in the last page
        dw      (image_end - start + 32 + 511) / 512   ; pages of 512 bytes
        dw      1                               ; relocations
        dw      2                               ; header paragraphs
        dw      80h                             ; paragraphs needed beyond the image (stack)
        dw      0FFFFh                          ; paragraphs wanted at most
        dw      0                               ; SS, from the image start
        dw      stack_top                       ; SP
        dw      0                               ; checksum
        dw      start                           ; IP
        dw      0                               ; CS, from the image start
        dw      1Ch                             ; relocation table
        dw      0                               ; overlay
        dw      reloc_at + 1, 0                 ; the segment word to relocate
        section image follows=header vstart=0
%else
        org     100h
%endif

start:
%ifdef EXE
reloc_at:
        mov     ax, 0           ; our segment: DOS adds the load segment
        mov     ds, ax
%endif
        mov     [psp], es       ; ES is the program segment prefix in both

        call    readFlags

        mov     dx, leftBracket
        mov     cx, 1
        call    write
        push    ds
        mov     ds, [psp]
        mov     dx, 81h
        mov     cl, [80h]
        xor     ch, ch
        call    write
        pop     ds
        mov     dx, rightBracket
        mov     cx, 3
        call    write

        cmp     byte [flagE], 0
        je      .noEnv
        call    writeEnvironment
.noEnv:
        cmp     byte [flagI], 0
        je      .noInput
.copy:  mov     ah, 3Fh
        xor     bx, bx
        mov     cx, 512
        mov     dx, buffer
        int     21h
        jc      .noInput
        or      ax, ax
        jz      .noInput
        mov     cx, ax
        mov     dx, buffer
        call    write
        jmp     .copy
.noInput:
        cmp     byte [flagW], 0
        je      .noWrite
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, wroteName
        int     21h
        jc      .noWrite
        mov     bx, ax
        mov     ah, 40h
        mov     cx, wroteEnd - wroteText
        mov     dx, wroteText
        int     21h
        mov     ah, 3Eh
        int     21h
.noWrite:
        cmp     byte [flagH], 0
        je      .end
.hang:  jmp     .hang
.end:   mov     ah, 4Ch
        mov     al, [code]
        int     21h

; Writes CX bytes at DS:DX to standard output.
write:  mov     ah, 40h
        mov     bx, 1
        int     21h
        ret

; Finds ZT= in the environment block and notes its letters and number.
readFlags:
        push    ds
        mov     es, [psp]
        mov     es, [es:2Ch]
        xor     si, si
.text:  cmp     byte [es:si], 0
        je      .done
        cmp     word [es:si], 'ZT'
        jne     .skip
        cmp     byte [es:si + 2], '='
        jne     .skip
        add     si, 3
.letter:
        mov     al, [es:si]
        inc     si
        cmp     al, 0
        je      .done
        cmp     al, 'e'
        jne     .notE
        mov     byte [flagE], 1
.notE:  cmp     al, 'i'
        jne     .notI
        mov     byte [flagI], 1
.notI:  cmp     al, 'w'
        jne     .notW
        mov     byte [flagW], 1
.notW:  cmp     al, 'h'
        jne     .notH
        mov     byte [flagH], 1
.notH:  cmp     al, '0'
        jb      .letter
        cmp     al, '9'
        ja      .letter
        sub     al, '0'
        mov     bl, al
        mov     al, [code]
        mov     cl, 10
        mul     cl
        add     al, bl
        mov     [code], al
        jmp     .letter
.skip:  cmp     byte [es:si], 0
        je      .next
        inc     si
        jmp     .skip
.next:  inc     si
        jmp     .text
.done:  pop     ds
        mov     es, [psp]
        ret

; Writes each text of the environment block and a line end.
writeEnvironment:
        mov     es, [psp]
        mov     es, [es:2Ch]
        xor     si, si
.text:  cmp     byte [es:si], 0
        je      .done
        mov     di, si
.find:  cmp     byte [es:di], 0
        je      .found
        inc     di
        jmp     .find
.found: mov     cx, di
        sub     cx, si
        push    ds
        push    es
        pop     ds
        mov     dx, si
        call    write
        pop     ds
        mov     dx, lineEnd
        mov     cx, 2
        call    write
        lea     si, [di + 1]
        jmp     .text
.done:  mov     es, [psp]
        ret

leftBracket     db '['
rightBracket    db ']'
lineEnd         db 13, 10
wroteName       db 'WROTE.TXT', 0
wroteText       db 'written', 13, 10
wroteEnd:
psp     dw      0
flagE   db      0
flagI   db      0
flagW   db      0
flagH   db      0
code    db      0
buffer  times 512 db 0
        align   2
image_end:
%ifdef EXE
stack_top equ image_end + 7FEh     ; inside the 80h paragraphs asked for
%endif
