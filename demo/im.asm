; IM.EXE: the packaged demo application, a DOS program. It shows what it
; was started with and which files it finds beside it, reads its menu file
; menu.exe, and does what the menu asks: a line "save" makes it leave
; SAVE.DAT behind, as a real application keeping a saved game would.
; Every line it writes ends with a carriage return and a line feed.
        cpu     8086
        ; The MZ header: 28 bytes and one relocation, 32 bytes in all.
        section header start=0
        db      'MZ'
        dw      (image_end - start + 32) % 512  ; bytes in the last page
        dw      (image_end - start + 32 + 511) / 512  ; pages of 512 bytes
        dw      1                               ; relocations
        dw      2                               ; header paragraphs
        dw      100h                            ; paragraphs beyond the image (stack)
        dw      0FFFFh                          ; paragraphs wanted at most
        dw      0                               ; SS, from the image start
        dw      stack_top                       ; SP
        dw      0                               ; checksum
        dw      start                           ; IP
        dw      0                               ; CS, from the image start
        dw      1Ch                             ; relocation table
        dw      0                               ; overlay
        dw      data_segment + 1, 0             ; the segment word to relocate
        section image follows=header vstart=0

MENU_MAX equ    4096            ; bytes of the menu file read

start:
data_segment:
        mov     ax, 0           ; our segment: DOS adds the load segment
        mov     ds, ax
        mov     [psp], es

        mov     si, title
        call    print

        ; program: the path DOS leaves after the environment block.
        mov     si, programLabel
        call    print
        push    ds
        mov     ds, [psp]
        mov     ds, [2Ch]
        xor     si, si
.env:   lodsb
        or      al, al
        jnz     .env
        cmp     byte [si], 0
        jne     .env
        add     si, 3           ; the empty text, and the count word
        call    print
        pop     ds
        mov     si, lineEnd
        call    print

        ; arguments: the words of the command tail, one blank between.
        mov     si, argumentsLabel
        call    print
        push    ds
        mov     ds, [psp]
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
.word:  jcxz    .words
        lodsb
        dec     cx
        cmp     al, ' '
        je      .word
        cmp     al, 9
        je      .word
        push    ax
        mov     al, ' '
        call    putChar
        pop     ax
.inWord:
        call    putChar
        jcxz    .words
        lodsb
        dec     cx
        cmp     al, ' '
        je      .word
        cmp     al, 9
        je      .word
        jmp     .inWord
.words: pop     ds
        mov     si, lineEnd
        call    print

        ; files: the ordinary files of the current folder.
        mov     si, filesLabel
        call    print
        mov     ah, 1Ah         ; the search results go to dta
        mov     dx, dta
        int     21h
        mov     ah, 4Eh
        xor     cx, cx
        mov     dx, allFiles
.file:  int     21h
        jc      .files
        mov     al, ' '
        call    putChar
        mov     si, dta + 1Eh
        call    print
        mov     ah, 4Fh
        jmp     .file
.files: mov     si, lineEnd
        call    print

        ; The menu, line by line.
        mov     ax, 3D00h
        mov     dx, menuName
        int     21h
        jc      .end
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, MENU_MAX
        mov     dx, menu
        int     21h
        jnc     .read
        xor     ax, ax
.read:  mov     di, ax          ; bytes read
        mov     ah, 3Eh
        int     21h
        add     di, menu
        mov     byte [di], 0
        mov     si, menu
.line:  cmp     byte [si], 0
        je      .end
        mov     bx, si          ; the line starts here
.scan:  mov     al, [si]
        cmp     al, 0
        je      .cut
        cmp     al, 13
        je      .cut
        cmp     al, 10
        je      .cut
        inc     si
        jmp     .scan
.cut:   cmp     si, bx
        je      .skip           ; an empty line
        mov     dl, [si]
        mov     byte [si], 0
        push    dx
        push    si
        push    bx
        mov     si, menuLabel
        call    print
        pop     si
        push    si
        call    print
        mov     si, lineEnd
        call    print
        pop     si
        call    isSave
        pop     si
        pop     dx
        mov     [si], dl
.skip:  cmp     byte [si], 0
        je      .end
        inc     si
        jmp     .line
.end:   mov     ax, 4C00h
        int     21h

; Writes SAVE.DAT when the text at SI is "save".
isSave: mov     di, saveWord
.cmp:   mov     al, [si]
        cmp     al, [di]
        jne     .no
        or      al, al
        jz      .yes
        inc     si
        inc     di
        jmp     .cmp
.yes:   mov     ah, 3Ch
        xor     cx, cx
        mov     dx, saveName
        int     21h
        jc      .no
        mov     bx, ax
        mov     ah, 40h
        mov     cx, savedEnd - savedText
        mov     dx, savedText
        int     21h
        mov     ah, 3Eh
        int     21h
.no:    ret

; Writes the zero-terminated text at DS:SI to standard output.
print:  push    cx
        mov     dx, si
        xor     cx, cx
.len:   cmp     byte [si], 0
        je      .put
        inc     si
        inc     cx
        jmp     .len
.put:   mov     ah, 40h
        mov     bx, 1
        int     21h
        pop     cx
        ret

; Writes the character in AL to standard output.
putChar:
        push    cx
        push    si
        mov     dl, al
        mov     ah, 2
        int     21h
        pop     si
        pop     cx
        ret

title           db 'IM application (DOS)', 13, 10, 0
programLabel    db 'program: ', 0
argumentsLabel  db 'arguments:', 0
filesLabel      db 'files:', 0
menuLabel       db 'menu: ', 0
lineEnd         db 13, 10, 0
allFiles        db '*.*', 0
menuName        db 'menu.exe', 0
saveWord        db 'save', 0
saveName        db 'SAVE.DAT', 0
savedText       db 'saved', 13, 10
savedEnd:
psp     dw      0
dta     times 43 db 0
menu    times MENU_MAX + 1 db 0
        align   2
image_end:
stack_top equ image_end + 0FFEh    ; inside the 100h paragraphs asked for
