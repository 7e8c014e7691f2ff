<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>AviRecording</name>
    <message>
        <source>Avi File(*.avi)</source>
        <translation>AVI 文件(*.avi)</translation>
    </message>
    <message>
        <source> File Name Error! </source>
        <translation type="vanished"> 文件名错误！ </translation>
    </message>
    <message>
        <source>Cannot record into %1:
%2</source>
        <translation>无法录制到 %1：
%2</translation>
    </message>
    <message>
        <source>Recording %1:%2  written %3  dropped %4</source>
        <translation>录像 %1:%2  已写 %3  丢弃 %4</translation>
    </message>
    <message>
        <source> File Name Error! The file name must end in &quot;.avi&quot;, &quot;.mkv&quot; or &quot;.mp4&quot;.</source>
        <translation> 文件名错误！文件名必须以 &quot;.avi&quot;、&quot;.mkv&quot; 或 &quot;.mp4&quot; 结尾。</translation>
    </message>
    <message>
        <source>Lossless FFV1 Matroska(*.mkv)</source>
        <translation>无损 FFV1 Matroska(*.mkv)</translation>
    </message>
    <message>
        <source>Compressed H.264 MP4(*.mp4)</source>
        <translation>压缩 H.264 MP4(*.mp4)</translation>
    </message>
    <message>
        <source>The recording into %1 has ended: the file could not be written.
It holds the first %2 frames and can be played; %3 lists every frame.</source>
        <translation>录像到 %1 已结束：无法写入文件。
文件含前 %2 帧，可以播放；%3 列出每一帧。</translation>
    </message>
    <message>
        <source>free %1</source>
        <translation>剩余 %1</translation>
    </message>
    <message>
        <source>DISK FULL IN %1 s</source>
        <translation>磁盘将在 %1 秒后写满</translation>
    </message>
    <message>
        <source>The recording into %1 has ended: camera %2 was disconnected.
It holds %3 frames and can be played; %4 lists every frame.</source>
        <translation>录制到 %1 的视频已结束：相机 %2 已断开。
文件包含 %3 帧，可以播放；%4 列出了每一帧。</translation>
    </message>
</context>
<context>
    <name>CamApp</name>
    <message>
        <source>&amp;Open...	Ctrl+O</source>
        <translation>打开(&amp;O)...	Ctrl+O</translation>
    </message>
    <message>
        <source>Load an Image for Process.</source>
        <translation>载入图像进行处理。</translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation>新建(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Not Save and Close All Image Window</source>
        <translation>不保存并关闭所有图像窗口(&amp;N)</translation>
    </message>
    <message>
        <source>Save All and Close &amp;All Image Window</source>
        <translation>全部保存并关闭所有图像窗口(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;About ORVEL ZAD Camera...</source>
        <translation type="vanished">关于 ORVEL ZAD 相机(&amp;A)...</translation>
    </message>
    <message>
        <source>ORVEL ZAD Camera
Version %1</source>
        <translation type="vanished">ORVEL ZAD 相机
版本 %1</translation>
    </message>
    <message>
        <source>About ORVEL ZAD Camera</source>
        <translation>关于 ORVEL ZAD 相机</translation>
    </message>
    <message>
        <source>The changes to %1 have not been saved and will be lost. Close all image windows without saving?</source>
        <translation>对 %1 的修改尚未保存，将会丢失。不保存并关闭所有图像窗口吗？</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>All pictures</source>
        <translation>所有图像</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>关于(&amp;A)</translation>
    </message>
    <message>
        <source>Show the program&apos;s version and licence.
About</source>
        <translation>显示程序的版本和许可。
关于</translation>
    </message>
    <message>
        <source>ORVEL ZAD Camera
Version %1
Camera library: libtarnapi %2

Copyright 2026 Tarn project. All rights reserved: redistribution and use need the written permission of the copyright holder.</source>
        <translation>ORVEL ZAD 相机
版本 %1
相机库：libtarnapi %2

版权所有 2026 Tarn 项目。保留所有权利：再分发和使用须经版权持有人书面许可。</translation>
    </message>
    <message>
        <source>Camera serial: %1</source>
        <translation>相机序列号：%1</translation>
    </message>
</context>
<context>
    <name>CaptureFrameDialog</name>
    <message>
        <source>Capture Frame </source>
        <translation>捕获帧 </translation>
    </message>
    <message>
        <source>Save to disk directly</source>
        <translation>直接保存到磁盘</translation>
    </message>
    <message>
        <source>Choose Path</source>
        <translation>选择路径</translation>
    </message>
    <message>
        <source>Input the Capture Number of Frames:</source>
        <translation>输入捕获的帧数：</translation>
    </message>
    <message>
        <source>File name to Save:</source>
        <translation>保存的文件名：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>选择文件夹</translation>
    </message>
    <message>
        <source>Please select path to save</source>
        <translation>请选择保存路径</translation>
    </message>
    <message>
        <source>Please input file name to save</source>
        <translation>请输入保存的文件名</translation>
    </message>
    <message>
        <source>Folder:</source>
        <translation>文件夹：</translation>
    </message>
</context>
<context>
    <name>ControlPanel</name>
    <message>
        <source>ControlPanel</source>
        <translation>控制面板</translation>
    </message>
    <message>
        <source>&amp;Save Param</source>
        <translation>保存参数(&amp;S)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>DefaultsFile</name>
    <message>
        <source>The white-balance presets in %1 cannot be read as text. The file was kept as %2 and the presets were written anew.</source>
        <translation>%1 中的白平衡预设无法按文本读取。原文件已保存为 %2，预设已重新写入。</translation>
    </message>
</context>
<context>
    <name>FilterFrameDialog</name>
    <message>
        <source>Filter</source>
        <translation>滤波</translation>
    </message>
    <message>
        <source>Input the Filter Number of Frames :</source>
        <translation>输入滤波的帧数：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Also keep the average at 16 bits per channel (TIFF file)</source>
        <translation>同时以每通道 16 位保存平均结果（TIFF 文件）</translation>
    </message>
</context>
<context>
    <name>GainPage</name>
    <message>
        <source>Gain</source>
        <translation>增益</translation>
    </message>
    <message>
        <source>G&amp;lobal</source>
        <translation>全局(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;Red Gain:</source>
        <translation>红色增益(&amp;R):</translation>
    </message>
    <message>
        <source>&amp;Green Gain:</source>
        <translation>绿色增益(&amp;G):</translation>
    </message>
    <message>
        <source>&amp;Blue Gain:</source>
        <translation>蓝色增益(&amp;B):</translation>
    </message>
    <message>
        <source>&amp;Exposure:</source>
        <translation>曝光(&amp;E):</translation>
    </message>
</context>
<context>
    <name>GammaDialog</name>
    <message>
        <source>Gamma</source>
        <translation>伽马</translation>
    </message>
    <message>
        <source>Gamma Value</source>
        <translation>伽马值</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>ImageDocument</name>
    <message>
        <source>Time (s): %1</source>
        <translation>时间(秒): %1</translation>
    </message>
</context>
<context>
    <name>ImageFrame</name>
    <message>
        <source>P&amp;rint Setup...</source>
        <translation>打印设置(&amp;R)...</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>Opening %1</source>
        <translation>正在打开 %1</translation>
    </message>
    <message>
        <source>Opening %1 stopped.</source>
        <translation>已停止打开 %1。</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>正在停止...</translation>
    </message>
    <message>
        <source>Saving %1</source>
        <translation>正在保存 %1</translation>
    </message>
    <message>
        <source>Saving %1 stopped; the file was not changed.</source>
        <translation>已停止保存 %1；文件未被改动。</translation>
    </message>
    <message>
        <source>%1 is being saved. Wait for the save to end, or press Esc to stop it.</source>
        <translation>正在保存 %1。请等待保存结束，或按 Esc 停止。</translation>
    </message>
    <message>
        <source>File with %1 images. Read all?</source>
        <translation>文件含有 %1 幅图像。全部读入吗？</translation>
    </message>
    <message>
        <source>Clipboard Image %1</source>
        <translation>剪贴板图像 %1</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>灰度</translation>
    </message>
    <message>
        <source>Flip</source>
        <translation>上下翻转</translation>
    </message>
    <message>
        <source>Mirror</source>
        <translation>左右镜像</translation>
    </message>
    <message>
        <source>Negative</source>
        <translation>负片</translation>
    </message>
    <message>
        <source>Crop</source>
        <translation>裁剪</translation>
    </message>
    <message>
        <source>Lighten</source>
        <translation>变亮</translation>
    </message>
    <message>
        <source>Darken</source>
        <translation>变暗</translation>
    </message>
    <message>
        <source>Less Contrast</source>
        <translation>降低对比度</translation>
    </message>
    <message>
        <source>More Contrast</source>
        <translation>提高对比度</translation>
    </message>
    <message>
        <source>Edge</source>
        <translation>边缘</translation>
    </message>
    <message>
        <source>Select an area</source>
        <translation>选择区域</translation>
    </message>
    <message>
        <source>normal select</source>
        <translation>普通选择</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>放大</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>缩小</translation>
    </message>
    <message>
        <source>&amp;Undo	Ctrl+Z</source>
        <translation>撤销(&amp;U)	Ctrl+Z</translation>
    </message>
    <message>
        <source>&amp;Redo	Ctrl+Y</source>
        <translation>重做(&amp;R)	Ctrl+Y</translation>
    </message>
    <message>
        <source>&amp;Copy	Ctrl+C</source>
        <translation>复制(&amp;C)	Ctrl+C</translation>
    </message>
    <message>
        <source>&amp;Paste	Ctrl+V</source>
        <translation>粘贴(&amp;P)	Ctrl+V</translation>
    </message>
    <message>
        <source>&amp;Save	Ctrl+S</source>
        <translation>保存(&amp;S)	Ctrl+S</translation>
    </message>
    <message>
        <source>Save &amp;As...	Ctrl+A</source>
        <translation>另存为(&amp;A)...	Ctrl+A</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>关闭(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Print...	Ctrl+P</source>
        <translation>打印(&amp;P)...	Ctrl+P</translation>
    </message>
    <message>
        <source>&amp;Print</source>
        <translation>打印(&amp;P)</translation>
    </message>
    <message>
        <source>Print Pre&amp;view</source>
        <translation>打印预览(&amp;V)</translation>
    </message>
    <message>
        <source>Show &amp;Vedio Window</source>
        <translation>显示视频窗口(&amp;V)</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <source>&amp;Cascade</source>
        <translation>层叠(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Tile</source>
        <translation>平铺(&amp;T)</translation>
    </message>
    <message>
        <source>Show T&amp;oolBar</source>
        <translation>显示工具栏(&amp;O)</translation>
    </message>
    <message>
        <source>Show Stat&amp;us Bar</source>
        <translation>显示状态栏(&amp;U)</translation>
    </message>
    <message>
        <source>Recent File</source>
        <translation>最近的文件</translation>
    </message>
    <message>
        <source>Back to vedio window.</source>
        <translation>返回视频窗口。</translation>
    </message>
    <message>
        <source>Back to Vedio window</source>
        <translation>返回视频窗口</translation>
    </message>
    <message>
        <source>Cut the select area</source>
        <translation>裁剪选中的区域</translation>
    </message>
    <message>
        <source>Cut the selected area</source>
        <translation>裁剪选中的区域</translation>
    </message>
    <message>
        <source>Select an erea</source>
        <translation>选择一个区域</translation>
    </message>
    <message>
        <source>Copy the selection and put it on the Clipboard</source>
        <translation>复制选中内容并放到剪贴板上</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Insert Clipboard contents</source>
        <translation>插入剪贴板内容</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>Undo the last action</source>
        <translation>撤销上一次操作</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>Redo the previously undone action</source>
        <translation>重做上一次撤销的操作</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>重做</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>编辑(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Process</source>
        <translation>处理(&amp;P)</translation>
    </message>
    <message>
        <source>Fil&amp;ter</source>
        <translation>滤镜(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Analysis</source>
        <translation>分析(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Histogram</source>
        <translation>直方图(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;Line Profile</source>
        <translation>线剖面(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;Scale Bar</source>
        <translation>比例尺(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>窗口(&amp;W)</translation>
    </message>
    <message>
        <source>Sample Pixel</source>
        <translation>像素采样</translation>
    </message>
    <message>
        <source>Image Size</source>
        <translation>图像大小</translation>
    </message>
    <message>
        <source>Undo (%1)	Ctrl+Z</source>
        <translation>撤销 (%1)	Ctrl+Z</translation>
    </message>
    <message>
        <source>Save changes to %1?</source>
        <translation>保存对 %1 的修改吗？</translation>
    </message>
    <message>
        <source>Unable to set Clipboard data</source>
        <translation>无法设置剪贴板数据</translation>
    </message>
    <message>
        <source>%1 ends before its picture does: part of the picture is missing.</source>
        <translation>文件 %1 在图像结束之前就结束了：图像缺少一部分。</translation>
    </message>
    <message>
        <source>%1 cannot be opened: there is no such file.</source>
        <translation>无法打开 %1：没有这个文件。</translation>
    </message>
    <message>
        <source>%1 cannot be opened: you may not read this file.</source>
        <translation>无法打开 %1：您没有读取此文件的权限。</translation>
    </message>
    <message>
        <source>%1 cannot be opened: the file is damaged, or it is not a picture in a format this program reads.</source>
        <translation>无法打开 %1：文件已损坏，或者不是本程序能读取的图像格式。</translation>
    </message>
    <message>
        <source>%1 cannot be saved: the folder %2 does not exist.</source>
        <translation>无法保存 %1：文件夹 %2 不存在。</translation>
    </message>
    <message>
        <source>%1 cannot be saved: you may not write in the folder %2.</source>
        <translation>无法保存 %1：您没有写入文件夹 %2 的权限。</translation>
    </message>
    <message>
        <source>%1 cannot be saved: writing the picture failed (the disk may be full).</source>
        <translation>无法保存 %1：写入图像失败（磁盘可能已满）。</translation>
    </message>
    <message>
        <source>%1 cannot be saved: its name does not end in the extension of a format this program writes. Use one of: %2.</source>
        <translation>无法保存 %1：文件名的扩展名不是本程序能写入的格式。请使用以下之一：%2。</translation>
    </message>
    <message>
        <source>%1 cannot be saved as ICO: an ICO file holds at most 256 x 256 pixels, and this picture has %2 x %3. Choose another format, or crop the picture.</source>
        <translation>无法将 %1 保存为 ICO：ICO 文件最多容纳 256 x 256 像素，而此图像为 %2 x %3。请选择其他格式，或先裁剪图像。</translation>
    </message>
</context>
<context>
    <name>MainFrame</name>
    <message>
        <source>&amp;Connect</source>
        <translation>连接(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Default</source>
        <translation>系统默认(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;English</source>
        <translation>英文(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Chinese</source>
        <translation>中文(&amp;C)</translation>
    </message>
    <message>
        <source>Control &amp;Panel</source>
        <translation>控制面板(&amp;P)</translation>
    </message>
    <message>
        <source>F&amp;ilter Frame</source>
        <translation>滤波抓帧(&amp;I)</translation>
    </message>
    <message>
        <source>&amp;Frames</source>
        <translation>连续抓帧(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Record Video...</source>
        <translation>录制视频(&amp;R)...</translation>
    </message>
    <message>
        <source>&amp;Select White Point...</source>
        <translation>选择白点(&amp;S)...</translation>
    </message>
    <message>
        <source>Auto &amp;White Balance</source>
        <translation>自动白平衡(&amp;W)</translation>
    </message>
    <message>
        <source>&amp;Auto Exposure</source>
        <translation>自动曝光(&amp;A)</translation>
    </message>
    <message>
        <source>Auto Exposure Continuous</source>
        <translation>连续自动曝光</translation>
    </message>
    <message>
        <source>&amp;Sharp Preview</source>
        <translation>锐化预览(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Mean Preview</source>
        <translation>均值预览(&amp;M)</translation>
    </message>
    <message>
        <source>&amp;Blur Preview</source>
        <translation>模糊预览(&amp;B)</translation>
    </message>
    <message>
        <source>&amp;Edge Detect</source>
        <translation>边缘检测(&amp;E)</translation>
    </message>
    <message>
        <source>Emboss &amp;Preview</source>
        <translation>浮雕预览(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Detect Noise</source>
        <translation>检测噪点(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Removal Noise</source>
        <translation>去除噪点(&amp;R)</translation>
    </message>
    <message>
        <source> Please Detect Noise First! </source>
        <translation> 请先检测噪点！ </translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>Not enough memory for the frame buffers.</source>
        <translation>内存不足，无法分配帧缓冲区。</translation>
    </message>
    <message>
        <source>Can not open USB camera!</source>
        <translation>无法打开 USB 相机！</translation>
    </message>
    <message>
        <source>&amp;USB2.0 Camera</source>
        <translation>USB2.0 相机(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>Open the camera and its live video window.
Connect</source>
        <translation>打开摄像头及其实时视频窗口。
连接</translation>
    </message>
    <message>
        <source>Change gains, exposure and offsets.
Control Panel</source>
        <translation>调整增益、曝光和偏移。
控制面板</translation>
    </message>
    <message>
        <source>Balance the white once.
Auto White Balance</source>
        <translation>进行一次白平衡。
自动白平衡</translation>
    </message>
    <message>
        <source>Bring the exposure to its target once.
Auto Exposure</source>
        <translation>将曝光调整到目标一次。
自动曝光</translation>
    </message>
    <message>
        <source>Keep the exposure on target every 200 seconds.
Auto Exposure Continuous</source>
        <translation>每 200 秒将曝光保持在目标上。
连续自动曝光</translation>
    </message>
    <message>
        <source>Show the live picture on the whole screen; Esc leaves.
Full Screen</source>
        <translation>全屏显示实时画面；按 Esc 退出。
全屏</translation>
    </message>
    <message>
        <source>Capture a number of frames.
Frames</source>
        <translation>采集若干帧。
多帧</translation>
    </message>
    <message>
        <source>Average frames into one picture.
Filter Frame</source>
        <translation>将多帧平均为一幅图像。
滤波帧</translation>
    </message>
    <message>
        <source>Record the live video into an AVI, MKV or MP4 file; again: stop.
Record Video</source>
        <translation>将实时视频录制为 AVI、MKV 或 MP4 文件；再选一次：停止。
录制视频</translation>
    </message>
    <message>
        <source>Find the noisy pixels in a dark frame.
Detect Noise</source>
        <translation>在暗帧中查找噪声像素。
检测噪声</translation>
    </message>
    <message>
        <source>Repair the noisy pixels.
Removal Noise</source>
        <translation>修复噪声像素。
去除噪声</translation>
    </message>
    <message>
        <source>The settings cannot be saved to %1. Changes made now will be lost when the program ends.</source>
        <translation>设置无法保存到 %1。现在所做的更改将在程序结束时丢失。</translation>
    </message>
    <message>
        <source>Several cameras are free. Which one do you want to connect?</source>
        <translation>有多台相机空闲。要连接哪一台？</translation>
    </message>
    <message>
        <source>Choose a Camera</source>
        <translation>选择相机</translation>
    </message>
    <message>
        <source>Camera %1 plugged in: choose &amp;Connect to show it</source>
        <translation>相机 %1 已接入：选择“连接”即可显示</translation>
    </message>
    <message>
        <source>Camera %1 unplugged</source>
        <translation>相机 %1 已拔出</translation>
    </message>
    <message>
        <source>E&amp;xit	Ctrl+Q</source>
        <translation>退出(&amp;X)	Ctrl+Q</translation>
    </message>
    <message>
        <source>Recent File</source>
        <translation>最近的文件</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
</context>
<context>
    <name>MotionRecordDialog</name>
    <message>
        <source>Record on Motion</source>
        <translation>移动侦测录像</translation>
    </message>
    <message>
        <source>Each event its own numbered file</source>
        <translation>每个事件单独存为编号文件</translation>
    </message>
    <message>
        <source>Append every event to one file</source>
        <translation>所有事件追加到同一文件</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>浏览...</translation>
    </message>
    <message>
        <source>Seconds kept before motion:</source>
        <translation>移动前保留的秒数：</translation>
    </message>
    <message>
        <source>Seconds recorded after motion:</source>
        <translation>移动后录制的秒数：</translation>
    </message>
    <message>
        <source>File (.avi, .mkv or .mp4):</source>
        <translation>文件（.avi、.mkv 或 .mp4）：</translation>
    </message>
    <message>
        <source>Arm</source>
        <translation>启动侦测</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Lossless FFV1 Matroska(*.mkv)</source>
        <translation>无损 FFV1 Matroska(*.mkv)</translation>
    </message>
    <message>
        <source>Compressed H.264 MP4(*.mp4)</source>
        <translation>压缩 H.264 MP4(*.mp4)</translation>
    </message>
    <message>
        <source>Avi File(*.avi)</source>
        <translation>AVI 文件(*.avi)</translation>
    </message>
    <message>
        <source>Memory needed: (enter the seconds before motion)</source>
        <translation>所需内存：（请输入移动前的秒数）</translation>
    </message>
    <message>
        <source>Memory needed at %1 x %2, %3 frames/s: %4 (at most %5, a quarter of this machine&apos;s memory)</source>
        <translation>在 %1 x %2、每秒 %3 帧时所需内存：%4（最多 %5，即本机内存的四分之一）</translation>
    </message>
    <message>
        <source>Enter a number of seconds from 0 to %1.</source>
        <translation>请输入 0 到 %1 之间的秒数。</translation>
    </message>
    <message>
        <source> File Name Error! The file name must end in &quot;.avi&quot;, &quot;.mkv&quot; or &quot;.mp4&quot;.</source>
        <translation> 文件名错误！文件名必须以 &quot;.avi&quot;、&quot;.mkv&quot; 或 &quot;.mp4&quot; 结尾。</translation>
    </message>
    <message>
        <source>Keeping %1 s of frames needs %2, more than a quarter of this machine&apos;s memory (%3). Keep fewer seconds before motion.</source>
        <translation>保留 %1 秒的帧需要 %2，超过本机内存的四分之一（%3）。请减少移动前保留的秒数。</translation>
    </message>
</context>
<context>
    <name>MotionRecording</name>
    <message>
        <source>Cannot record into %1:
%2</source>
        <translation>无法录制到 %1：
%2</translation>
    </message>
    <message>
        <source>The recording on motion has ended: %1 could not be written.
The files hold %2 frames and can be played.</source>
        <translation>移动侦测录像已结束：无法写入 %1。
文件中保存了 %2 帧，可以播放。</translation>
    </message>
    <message>
        <source>Recording event %1 into %2</source>
        <translation>正在录制事件 %1 到 %2</translation>
    </message>
    <message>
        <source>Armed: waiting for motion (%1 events recorded)</source>
        <translation>侦测中：等待移动（已录制 %1 个事件）</translation>
    </message>
</context>
<context>
    <name>NameExistDialog</name>
    <message>
        <source>Name Exist</source>
        <translation>名称已存在</translation>
    </message>
    <message>
        <source>The Name has Exist,
 Would u want to overwrite it?</source>
        <translation>该名称已存在，
 是否要覆盖它？</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>ParamSetList</name>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>The named settings in %1 cannot be read (%2). The file is left as it is and no setting will be saved over it.</source>
        <translation>无法读取 %1 中的命名设置（%2）。该文件保持原样，不会有任何设置保存到它上面。</translation>
    </message>
    <message>
        <source>The named settings in %1 cannot be read (%2). The file was kept as %3 and a new, empty list was started.</source>
        <translation>无法读取 %1 中的命名设置（%2）。原文件已另存为 %3，并新建了一个空列表。</translation>
    </message>
    <message>
        <source>Error writing file.code:%1</source>
        <translation>写文件出错。代码：%1</translation>
    </message>
</context>
<context>
    <name>PositionPage</name>
    <message>
        <source>Position</source>
        <translation>位置</translation>
    </message>
    <message>
        <source>Offset</source>
        <translation>偏移</translation>
    </message>
    <message>
        <source>&amp;X Offset:</source>
        <translation>X 偏移(&amp;X):</translation>
    </message>
    <message>
        <source>&amp;Y Offset:</source>
        <translation>Y 偏移(&amp;Y):</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>尺寸</translation>
    </message>
    <message>
        <source>Width:</source>
        <translation>宽度:</translation>
    </message>
    <message>
        <source>Height:</source>
        <translation>高度:</translation>
    </message>
</context>
<context>
    <name>SaveNameDialog</name>
    <message>
        <source>RG:</source>
        <translation>红色增益：</translation>
    </message>
    <message>
        <source>GG:</source>
        <translation>绿色增益：</translation>
    </message>
    <message>
        <source>BG:</source>
        <translation>蓝色增益：</translation>
    </message>
    <message>
        <source>EX:</source>
        <translation>曝光：</translation>
    </message>
    <message>
        <source>XOffset:</source>
        <translation>X 偏移：</translation>
    </message>
    <message>
        <source>YOffset:</source>
        <translation>Y 偏移：</translation>
    </message>
    <message>
        <source>Width:</source>
        <translation>宽度：</translation>
    </message>
    <message>
        <source>Height:</source>
        <translation>高度：</translation>
    </message>
    <message>
        <source>PreviewW:</source>
        <translation>预览宽度：</translation>
    </message>
    <message>
        <source>PreviewH:</source>
        <translation>预览高度：</translation>
    </message>
    <message>
        <source>Save a Name</source>
        <translation>保存名称</translation>
    </message>
    <message>
        <source>Input a Name:</source>
        <translation>输入名称：</translation>
    </message>
    <message>
        <source>Param for Save</source>
        <translation>要保存的参数</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>MessageSink</name>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 已存在。
要替换它吗？</translation>
    </message>
</context>
<context>
    <name>StillCapture</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Capturing frames...</source>
        <translation>正在捕获帧...</translation>
    </message>
    <message>
        <source>These files could not be written:</source>
        <translation>以下文件未能写入：</translation>
    </message>
    <message>
        <source>Insufficient Memory.</source>
        <translation>内存不足。</translation>
    </message>
    <message>
        <source>Averaging frames...</source>
        <translation>正在平均帧...</translation>
    </message>
    <message>
        <source>16-bit TIFF picture(*.tif *.tiff)</source>
        <translation>16 位 TIFF 图像(*.tif *.tiff)</translation>
    </message>
    <message>
        <source>The 16-bit picture could not be written to %1.</source>
        <translation>16 位图像未能写入 %1。</translation>
    </message>
    <message>
        <source>Raw frame DNG(*.dng)</source>
        <translation>原始帧 DNG(*.dng)</translation>
    </message>
    <message>
        <source>The camera did not deliver a frame; nothing was written.</source>
        <translation>相机未送出帧，未写入任何文件。</translation>
    </message>
    <message>
        <source>The raw frame could not be written to %1.</source>
        <translation>原始帧未能写入 %1。</translation>
    </message>
    <message>
        <source>Camera %1 was disconnected: the frame series stopped after %2 of %3 frames.</source>
        <translation>相机 %1 已断开：多帧采集在 %3 帧中的第 %2 帧后停止。</translation>
    </message>
    <message>
        <source>The frames taken are in the files %1 to %2.</source>
        <translation>已采集的帧保存在文件 %1 至 %2 中。</translation>
    </message>
</context>
<context>
    <name>StringTable</name>
    <message>
        <source>Windows sockets initialization failed.</source>
        <translation>Windows 套接字初始化失败。</translation>
    </message>
    <message>
        <source>ORVEL ZAD Camera</source>
        <translation>ORVEL ZAD 相机</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>抓图</translation>
    </message>
    <message>
        <source>Video Window</source>
        <translation>视频窗口</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>滤波</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>连续</translation>
    </message>
    <message>
        <source>Your MainBoard Doesnt Support the USB2.0, Sorry, you cant run the Program.</source>
        <translation>您的主板不支持 USB2.0，抱歉，无法运行本程序。</translation>
    </message>
    <message>
        <source>Fail to Create the Directory,sorry,the program will shut down.</source>
        <translation>创建目录失败，抱歉，程序即将关闭。</translation>
    </message>
    <message>
        <source>Snap Window</source>
        <translation>快照窗口</translation>
    </message>
    <message>
        <source>Save Param</source>
        <translation>保存参数</translation>
    </message>
    <message>
        <source>Do You Want to Delete the Setting ?</source>
        <translation>是否要删除该设置？</translation>
    </message>
    <message>
        <source>Pleast give the setting a name.</source>
        <translation>请为该设置命名。</translation>
    </message>
    <message>
        <source>Please enter an integer between %1 and %2.</source>
        <translation>请输入 %1 到 %2 之间的整数。</translation>
    </message>
    <message>
        <source>Please enter no more than %1 characters.</source>
        <translation>请输入不超过 %1 个字符。</translation>
    </message>
</context>
<context>
    <name>TimeLapseCapture</name>
    <message>
        <source>%1 already exists. Replace the files of this name?</source>
        <translation>%1 已存在。是否替换此名称的文件？</translation>
    </message>
    <message>
        <source>Cannot start the time-lapse into %1:
%2</source>
        <translation>无法开始延时拍摄到 %1：
%2</translation>
    </message>
    <message>
        <source>Time-Lapse</source>
        <translation>延时拍摄</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Time-lapse: %1 of %2 shots taken</source>
        <translation>延时拍摄：已拍 %1 张，共 %2 张</translation>
    </message>
    <message>
        <source>%1 missed</source>
        <translation>漏拍 %1 张</translation>
    </message>
    <message>
        <source>next shot at %1</source>
        <translation>下一张于 %1</translation>
    </message>
    <message>
        <source>Into %1
%2</source>
        <translation>保存到 %1
%2</translation>
    </message>
    <message>
        <source>The time-lapse into %1 has ended: a file could not be written.
%2
The %3 shots taken are kept; %4 lists every shot.</source>
        <translation>延时拍摄 %1 已结束：无法写入文件。
%2
已拍的 %3 张均已保留；%4 列出了每一张。</translation>
    </message>
    <message>
        <source>waiting for camera %1</source>
        <translation>正在等待相机 %1</translation>
    </message>
    <message>
        <source>The time-lapse was cancelled.</source>
        <translation>延时拍摄已取消。</translation>
    </message>
    <message>
        <source>The time-lapse has ended.</source>
        <translation>延时拍摄已结束。</translation>
    </message>
    <message>
        <source>Shots taken: %1 of %2</source>
        <translation>已拍摄：%1 / %2 张</translation>
    </message>
    <message>
        <source>no picture came while camera %1 was away</source>
        <translation>相机 %1 断开期间没有图像</translation>
    </message>
    <message>
        <source>no picture came in time</source>
        <translation>没有及时收到图像</translation>
    </message>
    <message>
        <source>Shots dropped: %1 (%2)</source>
        <translation>丢弃：%1 张（%2）</translation>
    </message>
    <message>
        <source>File: %1</source>
        <translation>文件：%1</translation>
    </message>
    <message>
        <source>Pictures: %1 in %2</source>
        <translation>图片：%1，位于 %2</translation>
    </message>
    <message>
        <source>Sidecar (every shot, taken or dropped): %1</source>
        <translation>记录文件（每一张，已拍或丢弃）：%1</translation>
    </message>
</context>
<context>
    <name>TimeLapseDialog</name>
    <message>
        <source>Time-Lapse</source>
        <translation>延时拍摄</translation>
    </message>
    <message>
        <source>Number of shots:</source>
        <translation>拍摄张数：</translation>
    </message>
    <message>
        <source>Duration (seconds):</source>
        <translation>持续时间（秒）：</translation>
    </message>
    <message>
        <source>BMP pictures (*.bmp)</source>
        <translation>BMP 图片 (*.bmp)</translation>
    </message>
    <message>
        <source>PNG pictures (*.png)</source>
        <translation>PNG 图片 (*.png)</translation>
    </message>
    <message>
        <source>TIFF pictures (*.tif)</source>
        <translation>TIFF 图片 (*.tif)</translation>
    </message>
    <message>
        <source>One AVI video (*.avi)</source>
        <translation>一个 AVI 视频 (*.avi)</translation>
    </message>
    <message>
        <source>One lossless FFV1 Matroska video (*.mkv)</source>
        <translation>一个无损 FFV1 Matroska 视频 (*.mkv)</translation>
    </message>
    <message>
        <source>One compressed H.264 MP4 video (*.mp4)</source>
        <translation>一个压缩 H.264 MP4 视频 (*.mp4)</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>浏览...</translation>
    </message>
    <message>
        <source>Interval (seconds):</source>
        <translation>间隔（秒）：</translation>
    </message>
    <message>
        <source>Folder:</source>
        <translation>文件夹：</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名称：</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>格式：</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>选择文件夹</translation>
    </message>
    <message>
        <source>The interval must be a number of seconds from %1 to %2.</source>
        <translation>间隔必须是 %1 到 %2 之间的秒数。</translation>
    </message>
    <message>
        <source>The duration must be a number of seconds from 0 up to %1 intervals.</source>
        <translation>持续时间必须是 0 到 %1 个间隔之间的秒数。</translation>
    </message>
    <message>
        <source>The number of shots must be a whole number from 1 to %1.</source>
        <translation>拍摄张数必须是 1 到 %1 之间的整数。</translation>
    </message>
    <message>
        <source>Choose an existing folder for the shots.</source>
        <translation>请为拍摄的图片选择一个已存在的文件夹。</translation>
    </message>
    <message>
        <source>The name must not be empty and must not contain &quot;/&quot;.</source>
        <translation>名称不能为空，且不能包含 &quot;/&quot;。</translation>
    </message>
</context>
<context>
    <name>VideoFrame</name>
    <message>
        <source>320  *  240</source>
        <translation>320  *  240</translation>
    </message>
    <message>
        <source>512  *  384</source>
        <translation>512  *  384</translation>
    </message>
    <message>
        <source>640  *  480</source>
        <translation>640  *  480</translation>
    </message>
    <message>
        <source>768  *  576</source>
        <translation>768  *  576</translation>
    </message>
    <message>
        <source>800  *  600</source>
        <translation>800  *  600</translation>
    </message>
    <message>
        <source>1024 * 768</source>
        <translation>1024 * 768</translation>
    </message>
    <message>
        <source>1280 * 1024</source>
        <translation>1280 * 1024</translation>
    </message>
    <message>
        <source>1600 * 1200</source>
        <translation>1600 * 1200</translation>
    </message>
    <message>
        <source>2048 * 1536</source>
        <translation>2048 * 1536</translation>
    </message>
    <message>
        <source>No SubSample</source>
        <translation>不抽样</translation>
    </message>
    <message>
        <source>2x2 SubSample</source>
        <translation>2x2 抽样</translation>
    </message>
    <message>
        <source>4x4 SubSample</source>
        <translation>4x4 抽样</translation>
    </message>
    <message>
        <source>8x8 SubSample</source>
        <translation>8x8 抽样</translation>
    </message>
    <message>
        <source>&amp;Start Vedio</source>
        <translation>开始视频(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Pause Vedio</source>
        <translation>暂停视频(&amp;P)</translation>
    </message>
    <message>
        <source>S&amp;top Vedio</source>
        <translation>停止视频(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Delete Setting</source>
        <translation>删除设置(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Load Gamma &amp;Table</source>
        <translation>载入伽马表(&amp;L)</translation>
    </message>
    <message>
        <source>Adjust Gamma &amp;Value</source>
        <translation>调整伽马值(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;B/W Show</source>
        <translation>黑白显示(&amp;B)</translation>
    </message>
    <message>
        <source>&amp;Clear View</source>
        <translation>清晰显示(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;One Frame</source>
        <translation>单帧(&amp;O)</translation>
    </message>
    <message>
        <source>Auto &amp;PhotoFlash</source>
        <translation>自动闪光(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Cascade</source>
        <translation>层叠(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Tile</source>
        <translation>平铺(&amp;T)</translation>
    </message>
    <message>
        <source>Show T&amp;ool Bar</source>
        <translation>显示工具栏(&amp;O)</translation>
    </message>
    <message>
        <source>Show Stat&amp;us Bar</source>
        <translation>显示状态栏(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>保存(&amp;S)</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>另存为(&amp;A)...</translation>
    </message>
    <message>
        <source>New Image Window</source>
        <translation>新建图像窗口</translation>
    </message>
    <message>
        <source>&amp;Operation</source>
        <translation>操作(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Video</source>
        <translation>视频(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Rt Process</source>
        <translation>实时处理(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Capture</source>
        <translation>采集(&amp;C)</translation>
    </message>
    <message>
        <source>Ca&amp;ptureWindow</source>
        <translation>采集窗口(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;SubSample</source>
        <translation>抽样(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Noise Removal</source>
        <translation>噪点去除(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>窗口(&amp;W)</translation>
    </message>
    <message>
        <source>Frame rate:</source>
        <translation>帧率:</translation>
    </message>
    <message>
        <source>Frame rate: %3.2f</source>
        <translation>帧率: %3.2f</translation>
    </message>
    <message>
        <source>Start the live video.
Start Video</source>
        <translation>开始实时视频。
开始视频</translation>
    </message>
    <message>
        <source>Pause or resume the live video.
Pause Video</source>
        <translation>暂停或继续实时视频。
暂停视频</translation>
    </message>
    <message>
        <source>Stop the live video.
Stop Video</source>
        <translation>停止实时视频。
停止视频</translation>
    </message>
    <message>
        <source>Show the live video in black and white.
B/W Show</source>
        <translation>以黑白显示实时视频。
黑白显示</translation>
    </message>
    <message>
        <source>Apply the built-in gamma table.
Load Gamma Table</source>
        <translation>应用内置伽马表。
载入伽马表</translation>
    </message>
    <message>
        <source>Choose a gamma value.
Adjust Gamma Value</source>
        <translation>选择伽马值。
调整伽马值</translation>
    </message>
    <message>
        <source>Use the high-quality conversion.
Clear View</source>
        <translation>使用高质量转换。
清晰显示</translation>
    </message>
    <message>
        <source>Capture one frame into a new image window.
One Frame</source>
        <translation>采集一帧到新的图像窗口。
单帧</translation>
    </message>
    <message>
        <source>Take a picture with the flash.
Auto PhotoFlash</source>
        <translation>使用闪光灯拍摄一幅图像。
自动闪光</translation>
    </message>
    <message>
        <source>Delete the chosen named setting.
Delete Setting</source>
        <translation>删除所选的命名设置。
删除设置</translation>
    </message>
    <message>
        <source>Show or hide the toolbar.
Toggle ToolBar</source>
        <translation>显示或隐藏工具栏。
切换工具栏</translation>
    </message>
    <message>
        <source>Show or hide the status bar.
Toggle StatusBar</source>
        <translation>显示或隐藏状态栏。
切换状态栏</translation>
    </message>
    <message>
        <source>Arrange windows so they overlap.
Cascade Windows</source>
        <translation>层叠排列窗口。
层叠窗口</translation>
    </message>
    <message>
        <source>Arrange windows as non-overlapping tiles.
Tile Windows</source>
        <translation>平铺排列窗口，互不重叠。
平铺窗口</translation>
    </message>
    <message>
        <source>Tool Bar</source>
        <translation>工具栏</translation>
    </message>
    <message>
        <source>Named Settings</source>
        <translation>命名设置</translation>
    </message>
    <message>
        <source>Choose a named setting to apply.</source>
        <translation>选择要应用的命名设置。</translation>
    </message>
    <message>
        <source>Default Settings</source>
        <translation>默认设置</translation>
    </message>
    <message>
        <source>Default Settings.</source>
        <translation>默认设置。</translation>
    </message>
    <message>
        <source>Can not open USB camera!</source>
        <translation>无法打开 USB 摄像头！</translation>
    </message>
    <message>
        <source>Save &amp;Raw Frame...</source>
        <translation>保存原始帧(&amp;R)...</translation>
    </message>
    <message>
        <source>&amp;Time-Lapse...</source>
        <translation>延时拍摄(&amp;T)...</translation>
    </message>
    <message>
        <source>Record on &amp;Motion...</source>
        <translation>移动侦测录像(&amp;M)...</translation>
    </message>
    <message>
        <source>Take pictures at a fixed interval; again: cancel.
Time-Lapse</source>
        <translation>按固定间隔拍摄图片；再次选择：取消。
延时拍摄</translation>
    </message>
    <message>
        <source>Record when the picture moves, with the seconds before; again: disarm.
Record on Motion</source>
        <translation>画面移动时录像，包括移动前的几秒；再次选择：停止侦测。
移动侦测录像</translation>
    </message>
    <message>
        <source>Save the camera&apos;s raw data of one frame as a DNG file.
Save Raw Frame</source>
        <translation>将相机一帧的原始数据保存为 DNG 文件。
保存原始帧</translation>
    </message>
    <message>
        <source>&amp;Analysis</source>
        <translation>分析(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Histogram</source>
        <translation>直方图(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;Clipping Warning</source>
        <translation>过曝欠曝警告(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Line Profile</source>
        <translation>线剖面(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;Focus</source>
        <translation>对焦(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Scale Bar</source>
        <translation>比例尺(&amp;S)</translation>
    </message>
    <message>
        <source>C&amp;alibrate...</source>
        <translation>标定(&amp;A)...</translation>
    </message>
    <message>
        <source>&amp;Measure</source>
        <translation>测量(&amp;M)</translation>
    </message>
    <message>
        <source>&amp;Burn Scale Bar into Captures</source>
        <translation>将比例尺写入拍摄的图像(&amp;B)</translation>
    </message>
    <message>
        <source>Camera %1 disconnected: waiting for it</source>
        <translation>相机 %1 已断开：正在等待重新连接</translation>
    </message>
    <message>
        <source>Camera %1 is back</source>
        <translation>相机 %1 已重新连接</translation>
    </message>
</context>
<context>
    <name>WhitePointDialog</name>
    <message>
        <source>Select White Point</source>
        <translation>选择白点</translation>
    </message>
    <message>
        <source>Color Temperature</source>
        <translation>色温</translation>
    </message>
    <message>
        <source>Exposure</source>
        <translation>曝光</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>Analysis</name>
    <message>
        <source>&amp;Histogram</source>
        <translation>直方图(&amp;H)</translation>
    </message>
    <message>
        <source>Histogram</source>
        <translation>直方图</translation>
    </message>
    <message>
        <source>&amp;Logarithmic</source>
        <translation>对数刻度(&amp;L)</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>图像</translation>
    </message>
    <message>
        <source>Raw sensor data</source>
        <translation>传感器原始数据</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>蓝</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>绿</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>红</translation>
    </message>
    <message>
        <source>%1: %2% at 0, %3% at 255</source>
        <translation>%1：%2% 为 0，%3% 为 255</translation>
    </message>
    <message>
        <source>Line Profile</source>
        <translation>线剖面</translation>
    </message>
    <message>
        <source>Drag a line on the picture.</source>
        <translation>在图像上拖出一条线。</translation>
    </message>
    <message>
        <source>From (%1, %2) to (%3, %4), %5 pixels</source>
        <translation>从 (%1, %2) 到 (%3, %4)，共 %5 个像素</translation>
    </message>
    <message>
        <source>Focus</source>
        <translation>对焦</translation>
    </message>
    <message>
        <source>&amp;Reset Peak</source>
        <translation>重置峰值(&amp;R)</translation>
    </message>
    <message>
        <source>Score %1, peak %2</source>
        <translation>评分 %1，峰值 %2</translation>
    </message>
    <message>
        <source>Region drawn on the picture</source>
        <translation>图像上画出的区域</translation>
    </message>
    <message>
        <source>Whole picture (drag a region to choose one)</source>
        <translation>整幅图像（拖出区域可选择区域）</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>标定</translation>
    </message>
    <message>
        <source>The line drawn is %1 pixels long.</source>
        <translation>所画的线长 %1 像素。</translation>
    </message>
    <message>
        <source>&amp;Known length:</source>
        <translation>已知长度(&amp;K)：</translation>
    </message>
    <message>
        <source>&amp;Unit:</source>
        <translation>单位(&amp;U)：</translation>
    </message>
    <message>
        <source>&amp;Name (objective):</source>
        <translation>名称（物镜）(&amp;N)：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Calibration &amp;in Use</source>
        <translation>使用的标定(&amp;I)</translation>
    </message>
    <message>
        <source>(none yet: use Calibrate)</source>
        <translation>（尚无标定：请使用“标定”）</translation>
    </message>
    <message>
        <source>%1 px</source>
        <translation>%1 像素</translation>
    </message>
    <message>
        <source>Objective 1</source>
        <translation>物镜 1</translation>
    </message>
    <message>
        <source>Calibrate: drag a line over a known length on the picture. Esc cancels.</source>
        <translation>标定：在图像上沿已知长度拖一条线。按 Esc 取消。</translation>
    </message>
</context>
</TS>
